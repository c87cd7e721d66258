-- A score's range and part from the number of its binary digits, found among the powers of two
-- by width_bucket, in whole numbers throughout (the steps before read it off the text of the
-- score's bits). Every score keeps its range and part, so the counts kept stay as they are.
-- Written as SQL functions, not STRICT, so PostgreSQL inlines them as it did those before.
CREATE FUNCTION tilvana_bit_length(s bigint) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
    SELECT width_bucket(s, '{1,2,4,8,16,32,64,128,256,512,1024,2048,4096,8192,16384,32768,65536,131072,262144,524288,1048576,2097152,4194304,8388608,16777216,33554432,67108864,134217728,268435456,536870912,1073741824,2147483648,4294967296,8589934592,17179869184,34359738368,68719476736,137438953472,274877906944,549755813888,1099511627776,2199023255552,4398046511104,8796093022208,17592186044416,35184372088832,70368744177664,140737488355328,281474976710656,562949953421312,1125899906842624,2251799813685248,4503599627370496,9007199254740992,18014398509481984,36028797018963968,72057594037927936,144115188075855872,288230376151711744,576460752303423488,1152921504606846976,2305843009213693952,4611686018427387904}'::bigint[])
$$;
CREATE OR REPLACE FUNCTION tilvana_score_bucket(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN s < 256 THEN s
           ELSE 256 + ((tilvana_bit_length(s) - 9)::bigint << 8)
                    + ((s >> (tilvana_bit_length(s) - 9)) & 255) END
$$;
CREATE OR REPLACE FUNCTION tilvana_score_part(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN s < 4096 THEN s
           ELSE 4096 + ((tilvana_bit_length(s) - 13)::bigint << 12)
                     + ((s >> (tilvana_bit_length(s) - 13)) & 4095) END
$$;
