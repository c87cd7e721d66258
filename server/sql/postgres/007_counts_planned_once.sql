-- The functions that write a board's counts and kept entries, in PL/pgSQL rather than SQL: a SQL
-- function that writes is never inlined, so its statement was parsed, analysed and planned again
-- at every call, twice for every new best (its range's count and its part's), about a sixth of
-- the database's CPU under uploads. PL/pgSQL keeps the plan for the session. The statements are
-- those of the steps before.
CREATE OR REPLACE FUNCTION tilvana_count(m text, d integer, b bigint, delta bigint) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO score_counts AS c (mode, day, bucket, n) VALUES (m, d, b, delta)
    ON CONFLICT (mode, day, bucket) DO UPDATE SET n = c.n + excluded.n;
END
$$;
CREATE OR REPLACE FUNCTION tilvana_count_part(m text, d integer, p bigint, delta bigint) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO score_part_counts AS c (mode, day, part, n) VALUES (m, d, p, delta)
    ON CONFLICT (mode, day, part) DO UPDATE SET n = c.n + excluded.n;
END
$$;
CREATE OR REPLACE FUNCTION tilvana_mark_last(m text, d integer, n integer) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE board_heads SET kept = n, version = version + 1, (last_score, last_reached_at, last_seq) = (
        SELECT t.score, t.reached_at, t.seq FROM board_top t WHERE t.mode = m AND t.day = d
        ORDER BY t.score, t.reached_at DESC, t.seq DESC LIMIT 1)
    WHERE mode = m AND day = d;
END
$$;
CREATE OR REPLACE FUNCTION tilvana_touch_boards(dev text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE board_heads h SET version = h.version + 1
    FROM (SELECT b.mode, b.day FROM board_heads b JOIN board_top t ON t.mode = b.mode AND t.day = b.day
          WHERE t.device_id = dev ORDER BY b.mode, b.day FOR UPDATE OF b) l
    WHERE h.mode = l.mode AND h.day = l.day;
END
$$;
