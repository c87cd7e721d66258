-- The range functions as before, but not STRICT (NULL gives NULL all the same), so PostgreSQL
-- inlines them into the statements that use them: a STRICT SQL function around a CASE is run
-- as a function of its own, parsed and planned again in every transaction, which cost more
-- than a rank's reads. The part functions below are written the same way.
CREATE OR REPLACE FUNCTION tilvana_score_bucket(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN s < 256 THEN s
           ELSE 256 + ((length(ltrim(s::bit(64)::text, '0')) - 9)::bigint << 8)
                    + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 9)) & 255) END
$$;
CREATE OR REPLACE FUNCTION tilvana_bucket_top(b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN b < 512 THEN b
           ELSE ((256 + ((b - 256) & 255)) << ((b - 256) >> 8)::integer)
                + (1::bigint << ((b - 256) >> 8)::integer) - 1 END
$$;

-- Within each range of score_counts, how many scores fall in each of its parts (1/4096 of a
-- power of two each, 16 to a range; every score below 8192 has its own), kept by the trigger
-- on scores below: a rank then counts the entries of one part on the index, where a range
-- near the top of a board of a million scores holds thousands.
CREATE TABLE score_part_counts (
    mode text COLLATE "C" NOT NULL,
    day  integer NOT NULL,
    part bigint NOT NULL,
    n    bigint NOT NULL,
    PRIMARY KEY (mode, day, part)
);
CREATE FUNCTION tilvana_score_part(s bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN s < 4096 THEN s
           ELSE 4096 + ((length(ltrim(s::bit(64)::text, '0')) - 13)::bigint << 12)
                     + ((s >> (length(ltrim(s::bit(64)::text, '0')) - 13)) & 4095) END
$$;
-- The highest score of a part.
CREATE FUNCTION tilvana_part_top(p bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN p < 8192 THEN p
           ELSE ((4096 + ((p - 4096) & 4095)) << ((p - 4096) >> 12)::integer)
                + (1::bigint << ((p - 4096) >> 12)::integer) - 1 END
$$;
CREATE FUNCTION tilvana_count_part(m text, d integer, p bigint, delta bigint) RETURNS void LANGUAGE sql AS $$
    INSERT INTO score_part_counts AS c (mode, day, part, n) VALUES (m, d, p, delta)
    ON CONFLICT (mode, day, part) DO UPDATE SET n = c.n + excluded.n
$$;

-- The first entries of every board, named or not, with the device's name (NULL while it has
-- none), kept in the transactions that change them, so a board's top rows are one short read
-- instead of a walk of the index with a count and a name lookup for each: every entry above a
-- kept one is kept too, so a kept entry's rank is its place among them. Most new bests fall
-- below the last kept entry and change nothing here.
CREATE TABLE board_top (
    mode       text COLLATE "C" NOT NULL,
    day        integer NOT NULL,
    device_id  text COLLATE "C" NOT NULL,
    score      bigint NOT NULL,
    reached_at bigint NOT NULL,
    seq        bigint NOT NULL,
    nickname   text,
    PRIMARY KEY (mode, day, device_id)
);
CREATE INDEX board_top_in_order ON board_top (mode, day, score DESC, reached_at, seq);
CREATE INDEX board_top_by_device ON board_top (device_id);
-- Taken by a write that sets a device's kept entries or its name, so the name a kept entry
-- carries is the one that committed last. Devices share 256 locks, so a statement naming
-- many devices holds at most that many.
CREATE FUNCTION tilvana_lock_device(dev text) RETURNS void LANGUAGE sql AS $$
    SELECT pg_advisory_xact_lock(1416394324, hashtext(dev) & 255)
$$;
-- Per board: how many entries board_top keeps (at most 500) and the last of them. A write that
-- changes a board's kept entries locks its row first, so they change one write at a time;
-- a write below the last kept entry only reads it. Entries only rise, so the last kept
-- entry only rises too, and a score below it now stays below it. version grows with every
-- change of the kept entries or of a kept device's name, so top rows read at one version are
-- the top rows of every moment with that version.
CREATE TABLE board_heads (
    mode            text COLLATE "C" NOT NULL,
    day             integer NOT NULL,
    kept            integer NOT NULL,
    version         bigint NOT NULL DEFAULT 0,
    last_score      bigint,
    last_reached_at bigint,
    last_seq        bigint,
    PRIMARY KEY (mode, day)
);
-- The board's head row, created when missing, locked.
CREATE FUNCTION tilvana_lock_head(m text, d integer) RETURNS board_heads LANGUAGE plpgsql AS $$
DECLARE
    h board_heads;
BEGIN
    INSERT INTO board_heads (mode, day, kept) VALUES (m, d, 0) ON CONFLICT (mode, day) DO NOTHING;
    SELECT * INTO STRICT h FROM board_heads WHERE mode = m AND day = d FOR UPDATE;
    RETURN h;
END
$$;
-- Writes the head's count and last kept entry (its row locked), and a new version.
CREATE FUNCTION tilvana_mark_last(m text, d integer, n integer) RETURNS void LANGUAGE sql AS $$
    UPDATE board_heads SET kept = n, version = version + 1, (last_score, last_reached_at, last_seq) = (
        SELECT t.score, t.reached_at, t.seq FROM board_top t WHERE t.mode = m AND t.day = d
        ORDER BY t.score, t.reached_at DESC, t.seq DESC LIMIT 1)
    WHERE mode = m AND day = d
$$;
-- Takes one board's kept entries from scores again.
CREATE FUNCTION tilvana_refill_top(m text, d integer) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    n integer;
BEGIN
    PERFORM tilvana_lock_head(m, d);
    DELETE FROM board_top WHERE mode = m AND day = d;
    INSERT INTO board_top (mode, day, device_id, score, reached_at, seq, nickname)
    SELECT s.mode, s.day, s.device_id, s.score, s.reached_at, s.seq,
           (SELECT v.nickname FROM devices v WHERE v.device_id = s.device_id)
    FROM scores s WHERE s.mode = m AND s.day = d ORDER BY s.score DESC, s.reached_at, s.seq LIMIT 500;
    GET DIAGNOSTICS n = ROW_COUNT;
    PERFORM tilvana_mark_last(m, d, n);
END
$$;
-- Every board's, after scores were written with the trigger below disabled.
CREATE FUNCTION tilvana_refill_tops() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tilvana_refill_top(b.mode, b.day) FROM (SELECT DISTINCT mode, day FROM scores) b;
END
$$;
-- Keeps board_top with every write of scores, whoever writes it. A best that rises takes its
-- place among the kept entries when it reaches them, and the entry after the 500th leaves; a
-- score lowered, moved or removed (only by hand) has its board taken from scores again.
CREATE FUNCTION tilvana_keep_top() RETURNS trigger LANGUAGE plpgsql SET plan_cache_mode = force_generic_plan AS $$
DECLARE
    h board_heads;
    n integer;
BEGIN
    -- The part left first: a best only rises, so parts are locked in ascending order.
    IF TG_OP <> 'INSERT' AND (TG_OP = 'DELETE' OR (NEW.mode, NEW.day, tilvana_score_part(NEW.score))
                              IS DISTINCT FROM (OLD.mode, OLD.day, tilvana_score_part(OLD.score))) THEN
        PERFORM tilvana_count_part(OLD.mode, OLD.day, tilvana_score_part(OLD.score), -1);
        IF TG_OP = 'UPDATE' THEN
            PERFORM tilvana_count_part(NEW.mode, NEW.day, tilvana_score_part(NEW.score), 1);
        END IF;
    ELSIF TG_OP = 'INSERT' THEN
        PERFORM tilvana_count_part(NEW.mode, NEW.day, tilvana_score_part(NEW.score), 1);
    END IF;
    IF TG_OP = 'INSERT' OR (NEW.mode = OLD.mode AND NEW.day = OLD.day AND NEW.device_id = OLD.device_id
                            AND (NEW.score > OLD.score OR (NEW.score = OLD.score
                                 AND (NEW.reached_at, NEW.seq) <= (OLD.reached_at, OLD.seq)))) THEN
        IF TG_OP = 'UPDATE' AND (NEW.score, NEW.reached_at, NEW.seq) = (OLD.score, OLD.reached_at, OLD.seq) THEN
            RETURN NULL;
        END IF;
        SELECT * INTO h FROM board_heads WHERE mode = NEW.mode AND day = NEW.day;
        IF FOUND AND h.kept >= 500 AND NOT (NEW.score > h.last_score OR (NEW.score = h.last_score
                AND (NEW.reached_at, NEW.seq) < (h.last_reached_at, h.last_seq))) THEN
            RETURN NULL;
        END IF;
        -- The device first, then the board, as a rename takes them.
        PERFORM tilvana_lock_device(NEW.device_id);
        h := tilvana_lock_head(NEW.mode, NEW.day);
        n := h.kept;
        DELETE FROM board_top WHERE mode = NEW.mode AND day = NEW.day AND device_id = NEW.device_id;
        IF NOT FOUND THEN n := n + 1; END IF;
        INSERT INTO board_top (mode, day, device_id, score, reached_at, seq, nickname)
        VALUES (NEW.mode, NEW.day, NEW.device_id, NEW.score, NEW.reached_at, NEW.seq,
                (SELECT v.nickname FROM devices v WHERE v.device_id = NEW.device_id));
        IF n > 500 THEN
            DELETE FROM board_top WHERE (mode, day, device_id) IN (
                SELECT t.mode, t.day, t.device_id FROM board_top t WHERE t.mode = NEW.mode AND t.day = NEW.day
                ORDER BY t.score, t.reached_at DESC, t.seq DESC LIMIT 1);
            n := 500;
        END IF;
        PERFORM tilvana_mark_last(NEW.mode, NEW.day, n);
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN PERFORM tilvana_refill_top(OLD.mode, OLD.day); END IF;
    IF TG_OP = 'UPDATE' AND (NEW.mode, NEW.day) <> (OLD.mode, OLD.day) THEN
        PERFORM tilvana_refill_top(NEW.mode, NEW.day);
    END IF;
    RETURN NULL;
END
$$;
-- Created with scores locked against writes (until this commits), so the kept entries taken
-- below miss none, and every write after it, of any server version, runs the trigger.
CREATE TRIGGER tilvana_keep_top AFTER INSERT OR UPDATE OR DELETE ON scores
    FOR EACH ROW EXECUTE FUNCTION tilvana_keep_top();
-- A new version for every board where the device has a kept entry, their head rows locked in
-- order (the device's own lock held, so no kept entry of it comes or goes meanwhile).
CREATE FUNCTION tilvana_touch_boards(dev text) RETURNS void LANGUAGE sql AS $$
    UPDATE board_heads h SET version = h.version + 1
    FROM (SELECT b.mode, b.day FROM board_heads b JOIN board_top t ON t.mode = b.mode AND t.day = b.day
          WHERE t.device_id = dev ORDER BY b.mode, b.day FOR UPDATE OF b) l
    WHERE h.mode = l.mode AND h.day = l.day
$$;
-- A device named, renamed or removed carries its name to its kept entries.
CREATE FUNCTION tilvana_name_top() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'UPDATE' AND NEW.device_id = OLD.device_id AND NEW.nickname = OLD.nickname THEN
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        PERFORM tilvana_lock_device(OLD.device_id);
        PERFORM tilvana_touch_boards(OLD.device_id);
        UPDATE board_top SET nickname = NULL WHERE device_id = OLD.device_id;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        PERFORM tilvana_lock_device(NEW.device_id);
        PERFORM tilvana_touch_boards(NEW.device_id);
        UPDATE board_top SET nickname = NEW.nickname WHERE device_id = NEW.device_id;
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER tilvana_name_top AFTER INSERT OR UPDATE OR DELETE ON devices
    FOR EACH ROW EXECUTE FUNCTION tilvana_name_top();
-- Every count and kept entry taken from scores again: after scores were written by hand
-- (with the servers stopped, the trigger above perhaps disabled for a bulk load).
CREATE FUNCTION tilvana_rebuild_boards() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM score_counts;
    INSERT INTO score_counts (mode, day, bucket, n)
    SELECT mode, day, tilvana_score_bucket(score), count(*) FROM scores GROUP BY 1, 2, 3;
    DELETE FROM score_part_counts;
    INSERT INTO score_part_counts (mode, day, part, n)
    SELECT mode, day, tilvana_score_part(score), count(*) FROM scores GROUP BY 1, 2, 3;
    PERFORM tilvana_refill_tops();
END
$$;
SELECT tilvana_rebuild_boards();

-- 1 + the scores above s: the counts of the ranges above its range, of the parts above its
-- part within its range, and the entries above it within its part. The ranges and parts are
-- worked out before the reads, which are then planned once per session: left to choose,
-- PostgreSQL planned them again on every call (its estimate for a plan of any score looks
-- worse than one for the given score), which cost as much as running them. The ranges above
-- are bounded on both sides so that plan, not knowing how many there are, still reads them on
-- the index.
CREATE OR REPLACE FUNCTION tilvana_rank(m text, d integer, s bigint) RETURNS bigint LANGUAGE plpgsql STABLE
SET plan_cache_mode = force_generic_plan AS $$
DECLARE
    b bigint := tilvana_score_bucket(s);
    p bigint := tilvana_score_part(s);
    b_last_part bigint := tilvana_score_part(tilvana_bucket_top(tilvana_score_bucket(s)));
    p_top bigint := tilvana_part_top(tilvana_score_part(s));
    above bigint;
    within bigint;
    inside bigint;
BEGIN
    SELECT sum(c.n) INTO above FROM score_counts c
    WHERE c.mode = m AND c.day = d AND c.bucket > b AND c.bucket <= tilvana_score_bucket(9223372036854775807);
    SELECT sum(c.n) INTO within FROM score_part_counts c
    WHERE c.mode = m AND c.day = d AND c.part > p AND c.part <= b_last_part;
    SELECT count(*) INTO inside FROM scores x WHERE x.mode = m AND x.day = d AND x.score > s AND x.score <= p_top;
    RETURN 1 + COALESCE(above, 0) + COALESCE(within, 0) + inside;
END
$$;

-- A board in one call: the best lim named devices (kind 0, in order, each with its rank), the
-- board's version (kind 2) when those rows are all from the kept entries, and the asking
-- device's rank (kind 1), from one snapshot. A caller that has the top rows of version known
-- gets the version alone. Only when the kept entries hold fewer than lim named devices is the
-- board read on past them, and then no version is given: those rows are not covered by it.
CREATE FUNCTION tilvana_board(m text, d integer, lim integer, dev text, known bigint)
RETURNS TABLE (row_kind integer, row_name text, row_score bigint, row_rank bigint) LANGUAGE plpgsql STABLE AS $$
DECLARE
    listed integer := 0;
    h board_heads;
    at_version bigint;
    best bigint;
BEGIN
    SELECT * INTO h FROM board_heads WHERE mode = m AND day = d;
    at_version := COALESCE(h.version, 0);
    IF at_version = known THEN
        row_kind := 2;
        row_rank := at_version;
        RETURN NEXT;
    ELSIF lim > 0 THEN
        -- rank() counts the kept entries with a higher score: all of the board's there are.
        RETURN QUERY
        SELECT 0, k.nickname, k.score, k.place
        FROM (SELECT t.nickname, t.score, t.reached_at, t.seq, rank() OVER (ORDER BY t.score DESC) AS place
              FROM board_top t WHERE t.mode = m AND t.day = d) k
        WHERE k.nickname IS NOT NULL
        ORDER BY k.score DESC, k.reached_at, k.seq
        LIMIT lim;
        GET DIAGNOSTICS listed = ROW_COUNT;
        IF listed < lim AND h.kept >= 500 THEN
            RETURN QUERY
            SELECT 0, v.nickname, s.score,
                   1 + (SELECT count(*) FROM scores a WHERE a.mode = m AND a.day = d AND a.score > s.score)
            FROM scores s JOIN devices v ON v.device_id = s.device_id
            WHERE s.mode = m AND s.day = d AND s.score <= h.last_score
              AND (s.score < h.last_score OR (s.reached_at, s.seq) > (h.last_reached_at, h.last_seq))
            ORDER BY s.score DESC, s.reached_at, s.seq
            LIMIT lim - listed;
        ELSE
            row_kind := 2;
            row_name := NULL;
            row_score := NULL;
            row_rank := at_version;
            RETURN NEXT;
        END IF;
    END IF;
    IF dev <> '' THEN
        SELECT b.score INTO best FROM scores b WHERE b.device_id = dev AND b.mode = m AND b.day = d;
        IF FOUND THEN
            row_kind := 1;
            row_name := NULL;
            row_score := best;
            row_rank := tilvana_rank(m, d, best);
            RETURN NEXT;
        END IF;
    END IF;
END
$$;
