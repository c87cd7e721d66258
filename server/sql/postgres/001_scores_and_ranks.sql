CREATE TABLE tilvana_schema (application text NOT NULL, version integer NOT NULL);
INSERT INTO tilvana_schema (application, version) VALUES ('tilvana-scores', 0);
CREATE TABLE devices (
    device_id text COLLATE "C" PRIMARY KEY,
    nickname  text NOT NULL,
    name_key  text COLLATE "C" NOT NULL,
    look_key  text COLLATE "C" NOT NULL,
    named_at  bigint NOT NULL
);
CREATE UNIQUE INDEX devices_by_key ON devices (name_key);
CREATE UNIQUE INDEX devices_by_look ON devices (look_key);
CREATE TABLE scores (
    device_id  text COLLATE "C" NOT NULL,
    mode       text COLLATE "C" NOT NULL,
    day        integer NOT NULL,
    score      bigint NOT NULL,
    reached_at bigint NOT NULL,
    seq        bigint NOT NULL,
    PRIMARY KEY (device_id, mode, day)
);
-- Orders scores reached within the same millisecond, across every instance.
CREATE SEQUENCE scores_seq;
-- Ranks count the entries above a score on this index alone; the top rows walk it in order.
CREATE INDEX scores_by_rank ON scores (mode, day, score DESC, reached_at, seq) INCLUDE (device_id);
CREATE TABLE health_probe (id integer PRIMARY KEY, at bigint NOT NULL);

-- Counting every entry above a score on the index takes a tenth of a second at a million
-- scores, so each board also keeps how many scores fall in each of a few thousand ranges
-- (buckets), changed in the same transaction as the scores: a rank is the sum of the counts
-- of the buckets above its own plus the entries above it in its own bucket, exact at every
-- moment on every instance. A bucket holds 1/256 of a power of two (each score below 512
-- has one of its own), so it stays small whatever the scores are.
CREATE TABLE score_counts (
    mode   text COLLATE "C" NOT NULL,
    day    integer NOT NULL,
    bucket bigint NOT NULL,
    n      bigint NOT NULL,
    PRIMARY KEY (mode, day, bucket)
);
CREATE FUNCTION tilvana_score_bucket(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT CASE WHEN s < 256 THEN s
           ELSE 256 + ((length(ltrim(s::bit(64)::text, '0')) - 9)::bigint << 8)
                    + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 9)) & 255) END
$$;
-- The highest score of a bucket.
CREATE FUNCTION tilvana_bucket_top(b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT CASE WHEN b < 512 THEN b
           ELSE ((256 + ((b - 256) & 255)) << ((b - 256) >> 8)::integer)
                + (1::bigint << ((b - 256) >> 8)::integer) - 1 END
$$;
-- 1 + the scores on the board strictly above s. In PL/pgSQL, which keeps the plan of its
-- query for the session (a SQL function would plan it on every call).
CREATE FUNCTION tilvana_rank(m text, d integer, s bigint) RETURNS bigint LANGUAGE plpgsql STABLE AS $$
BEGIN
    RETURN 1 + COALESCE((SELECT sum(c.n) FROM score_counts c
                         WHERE c.mode = m AND c.day = d AND c.bucket > tilvana_score_bucket(s)), 0)::bigint
             + (SELECT count(*) FROM scores x
                WHERE x.mode = m AND x.day = d AND x.score > s
                  AND x.score <= tilvana_bucket_top(tilvana_score_bucket(s)));
END
$$;
CREATE FUNCTION tilvana_count(m text, d integer, b bigint, delta bigint) RETURNS void LANGUAGE sql AS $$
    INSERT INTO score_counts AS c (mode, day, bucket, n) VALUES (m, d, b, delta)
    ON CONFLICT (mode, day, bucket) DO UPDATE SET n = c.n + excluded.n
$$;
-- Keeps the better score and the time it was reached, moves the board's counts with it and
-- answers the rank of the device's best. The device's row is locked first, then the bucket
-- counts in ascending order (a best only rises), so concurrent submits never deadlock.
CREATE FUNCTION tilvana_submit(p_device text, p_mode text, p_day integer, p_score bigint, p_now bigint)
RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
    old bigint;
BEGIN
    LOOP
        SELECT score INTO old FROM scores
        WHERE device_id = p_device AND mode = p_mode AND day = p_day FOR UPDATE;
        EXIT WHEN FOUND;
        INSERT INTO scores (device_id, mode, day, score, reached_at, seq)
        VALUES (p_device, p_mode, p_day, p_score, p_now, nextval('scores_seq'))
        ON CONFLICT (device_id, mode, day) DO NOTHING;
        IF FOUND THEN
            PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(p_score), 1);
            RETURN tilvana_rank(p_mode, p_day, p_score);
        END IF;
        -- Another submit of this device inserted it meanwhile: lock that row.
    END LOOP;
    IF p_score <= old THEN
        RETURN tilvana_rank(p_mode, p_day, old);
    END IF;
    UPDATE scores SET score = GREATEST(score, p_score), reached_at = p_now, seq = nextval('scores_seq')
    WHERE device_id = p_device AND mode = p_mode AND day = p_day;
    IF tilvana_score_bucket(old) <> tilvana_score_bucket(p_score) THEN
        PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(old), -1);
        PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(p_score), 1);
    END IF;
    RETURN tilvana_rank(p_mode, p_day, p_score);
END
$$;
