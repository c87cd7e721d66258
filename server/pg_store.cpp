#include "server/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tilvana {

namespace {

// Each entry brings the schema from version i to i + 1; tilvana_schema.version records how far a
// database has come. Append new steps, never edit old ones. Keys and ids compare byte by byte
// (COLLATE "C"), as the name rules produce them.
constexpr const char* MIGRATIONS[] = {
    R"sql(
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
    )sql",
    R"sql(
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
    )sql",
    // Each game that came with a proof, and the device it is ranked for.
    R"sql(
    CREATE TABLE games (
        mode      text COLLATE "C" NOT NULL,
        game      text COLLATE "C" NOT NULL,
        device_id text COLLATE "C" NOT NULL,
        PRIMARY KEY (mode, game)
    );
    )sql",
    R"sql(
    -- Every change of a board's entries or of a device's name is told on the channel
    -- tilvana_boards, from the transaction that makes it (PostgreSQL delivers it when that
    -- commits, in the order of the commits), so each server instance can keep its boards in
    -- memory. A message is fields joined by chr(31), which no id, mode or name holds:
    --   s, mode, day, device, score, reached_at, seq[, nickname]   a device's best that is new or rose
    --   r, mode, day                                                the board changed otherwise: read it again
    --   n, device, nickname                                         a device named or renamed
    --   a                                                           read every board again
    -- The name a best carries was read before its commit; a rename told before the best may be
    -- newer, and then the rename's name holds.
    CREATE FUNCTION tilvana_tell_scores() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
        IF TG_OP = 'INSERT' OR ((NEW.mode, NEW.day, NEW.device_id) = (OLD.mode, OLD.day, OLD.device_id)
                                AND NEW.score > OLD.score) THEN
            PERFORM pg_notify('tilvana_boards', concat_ws(chr(31), 's', NEW.mode, NEW.day, NEW.device_id, NEW.score,
                              NEW.reached_at, NEW.seq, (SELECT v.nickname FROM devices v WHERE v.device_id = NEW.device_id)));
        ELSIF TG_OP = 'DELETE' OR (NEW.mode, NEW.day, NEW.device_id, NEW.score, NEW.reached_at, NEW.seq)
                                  IS DISTINCT FROM (OLD.mode, OLD.day, OLD.device_id, OLD.score, OLD.reached_at, OLD.seq) THEN
            PERFORM pg_notify('tilvana_boards', concat_ws(chr(31), 'r', OLD.mode, OLD.day));
            IF TG_OP = 'UPDATE' THEN
                PERFORM pg_notify('tilvana_boards', concat_ws(chr(31), 'r', NEW.mode, NEW.day));
            END IF;
        END IF;
        RETURN NULL;
    END
    $$;
    CREATE TRIGGER tilvana_tell_scores AFTER INSERT OR UPDATE OR DELETE ON scores
        FOR EACH ROW EXECUTE FUNCTION tilvana_tell_scores();
    CREATE FUNCTION tilvana_tell_names() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN
        IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.device_id = OLD.device_id) THEN
            IF TG_OP = 'UPDATE' AND NEW.nickname = OLD.nickname THEN
                RETURN NULL;
            END IF;
            PERFORM pg_notify('tilvana_boards', concat_ws(chr(31), 'n', NEW.device_id, NEW.nickname));
        ELSE
            PERFORM pg_notify('tilvana_boards', 'a');
        END IF;
        RETURN NULL;
    END
    $$;
    CREATE TRIGGER tilvana_tell_names AFTER INSERT OR UPDATE OR DELETE ON devices
        FOR EACH ROW EXECUTE FUNCTION tilvana_tell_names();
    CREATE OR REPLACE FUNCTION tilvana_rebuild_boards() RETURNS void LANGUAGE plpgsql AS $$
    BEGIN
        DELETE FROM score_counts;
        INSERT INTO score_counts (mode, day, bucket, n)
        SELECT mode, day, tilvana_score_bucket(score), count(*) FROM scores GROUP BY 1, 2, 3;
        DELETE FROM score_part_counts;
        INSERT INTO score_part_counts (mode, day, part, n)
        SELECT mode, day, tilvana_score_part(score), count(*) FROM scores GROUP BY 1, 2, 3;
        PERFORM tilvana_refill_tops();
        PERFORM pg_notify('tilvana_boards', 'a');
    END
    $$;

    -- A commit that tells (NOTIFY) holds a lock of the whole database until it is done, so two
    -- such commits never wait for the log's flush together, and uploads, each waiting for its
    -- own flush, would be written one at a time. A score from this server is therefore committed
    -- without waiting for the flush (only when it writes a row), and the server then commits a
    -- row of its connection here, which waits for the log's flush up to that point, with the
    -- score in it, before the upload is answered: an answered score is as durable as before.
    CREATE TABLE tilvana_commit_marks (backend integer PRIMARY KEY, n bigint NOT NULL);
    CREATE FUNCTION tilvana_submit_unflushed(p_device text, p_mode text, p_day integer, p_score bigint, p_now bigint,
                                             OUT rank bigint, OUT wrote boolean) LANGUAGE plpgsql AS $$
    DECLARE
        before bigint;
    BEGIN
        -- A best only rises: a score not above this one writes nothing now either.
        SELECT score INTO before FROM scores WHERE device_id = p_device AND mode = p_mode AND day = p_day;
        wrote := before IS NULL OR p_score > before;
        IF wrote THEN
            PERFORM set_config('synchronous_commit', 'off', true);
        END IF;
        rank := tilvana_submit(p_device, p_mode, p_day, p_score, p_now);
    END
    $$;
    )sql",
    R"sql(
    -- A score kept as tilvana_submit keeps it, answering the device's best there rather than its
    -- rank, which each server then counts in its memory (after the commit is told to it): the
    -- database no longer counts a rank for every upload. A score that does not beat the best
    -- reads the row only, without locking it, so it writes nothing at all.
    CREATE FUNCTION tilvana_keep_best(p_device text, p_mode text, p_day integer, p_score bigint, p_now bigint,
                                      OUT best bigint, OUT wrote boolean) LANGUAGE plpgsql AS $$
    DECLARE
        old bigint;
    BEGIN
        wrote := false;
        SELECT score INTO old FROM scores WHERE device_id = p_device AND mode = p_mode AND day = p_day;
        IF FOUND AND p_score <= old THEN
            best := old;
            RETURN;
        END IF;
        PERFORM set_config('synchronous_commit', 'off', true);
        LOOP
            SELECT score INTO old FROM scores
            WHERE device_id = p_device AND mode = p_mode AND day = p_day FOR UPDATE;
            EXIT WHEN FOUND;
            INSERT INTO scores (device_id, mode, day, score, reached_at, seq)
            VALUES (p_device, p_mode, p_day, p_score, p_now, nextval('scores_seq'))
            ON CONFLICT (device_id, mode, day) DO NOTHING;
            IF FOUND THEN
                PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(p_score), 1);
                best := p_score;
                wrote := true;
                RETURN;
            END IF;
            -- Another submit of this device inserted it meanwhile: lock that row.
        END LOOP;
        IF p_score <= old THEN
            best := old;
            RETURN;
        END IF;
        UPDATE scores SET score = p_score, reached_at = p_now, seq = nextval('scores_seq')
        WHERE device_id = p_device AND mode = p_mode AND day = p_day;
        IF tilvana_score_bucket(old) <> tilvana_score_bucket(p_score) THEN
            PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(old), -1);
            PERFORM tilvana_count(p_mode, p_day, tilvana_score_bucket(p_score), 1);
        END IF;
        best := p_score;
        wrote := true;
    END
    $$;
    )sql",
};
constexpr int MIGRATION_COUNT = sizeof MIGRATIONS / sizeof MIGRATIONS[0];
static_assert(MIGRATION_COUNT == PgStore::SCHEMA_VERSION);

// Any number fits: instances of this server starting together migrate one after another.
constexpr const char* MIGRATION_LOCK_SQL = "SELECT pg_advisory_xact_lock(1416394323)";

struct Prepared {
    const char* name;
    const char* sql;
};

constexpr Prepared CLAIM{"claim", R"sql(
    INSERT INTO devices (device_id, nickname, name_key, look_key, named_at) VALUES ($1, $2, $3, $4, $5::bigint)
    ON CONFLICT (device_id) DO UPDATE
        SET nickname = excluded.nickname, name_key = excluded.name_key, look_key = excluded.look_key,
            named_at = excluded.named_at
)sql"};

// The device's best after the score, and whether a row was written (then committed without
// waiting for the log's flush).
constexpr Prepared SUBMIT{"submit", R"sql(
    SELECT best, wrote FROM tilvana_keep_best($1, $2, $3::integer, $4::bigint, $5::bigint)
)sql"};

// The rank of a score, counted by the database, for when the boards in memory cannot answer.
constexpr Prepared RANK{"rank", R"sql(
    SELECT tilvana_rank($1, $2::integer, $3::bigint)
)sql"};

// Waits for the log's flush up to here, with every commit of this connection before it.
constexpr Prepared FLUSH{"flush", R"sql(
    INSERT INTO tilvana_commit_marks AS m (backend, n) VALUES (pg_backend_pid(), 1)
    ON CONFLICT (backend) DO UPDATE SET n = m.n + 1
)sql"};

// The top rows (kind 0, in order), the version they are of (kind 2) when they may be kept for it,
// and the asking device's rank (kind 1), from one snapshot; $5 is the version of the top rows
// already kept, for which only the version is answered.
constexpr Prepared BOARD{"board", R"sql(
    SELECT row_kind, row_name, row_score, row_rank FROM tilvana_board($1, $2::integer, $3::integer, $4, $5::bigint)
)sql"};

constexpr Prepared HEALTH_READ{"health_read", R"sql(
    SELECT (SELECT count(*) FROM (SELECT 1 FROM scores LIMIT 1) a) + (SELECT count(*) FROM (SELECT 1 FROM devices LIMIT 1) b)
)sql"};

constexpr Prepared HEALTH_WRITE{"health_write", R"sql(
    INSERT INTO health_probe (id, at) VALUES (1, extract(epoch FROM now())::bigint)
    ON CONFLICT (id) DO UPDATE SET at = excluded.at
)sql"};

constexpr Prepared CLAIM_GAME{"claim_game", R"sql(
    INSERT INTO games (mode, game, device_id) VALUES ($1, $2, $3) ON CONFLICT (mode, game) DO NOTHING
)sql"};

constexpr Prepared GAME_OWNER{"game_owner", R"sql(
    SELECT device_id FROM games WHERE mode = $1 AND game = $2
)sql"};

constexpr Prepared ALL_STATEMENTS[] = {CLAIM, SUBMIT, FLUSH, RANK, BOARD, HEALTH_READ, HEALTH_WRITE, CLAIM_GAME, GAME_OWNER};

// Top rows kept in the process, of as many boards and limits.
constexpr std::size_t MAX_KEPT_TOPS = 256;

// A broken connection is opened again on its next use, but not more often than this, so a
// database that is down costs each request a quick refusal rather than a connection attempt.
constexpr auto RECONNECT_INTERVAL = std::chrono::milliseconds(200);

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const Result& r) {
    if (!r) return false;
    const auto status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string sqlstate(const Result& r) {
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

std::string one_line(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

Result exec(PGconn* conn, const char* sql) { return Result(PQexec(conn, sql)); }

std::string error_of(PGconn* conn, const Result& r) {
    return one_line(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn));
}

// Opens a connection; the URI's own settings win over these defaults. A database that stops
// answering (a lost network, a stuck server) fails a request within seconds instead of holding
// its thread: no statement here runs longer than a fraction of that.
PGconn* connect(const std::string& uri) {
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "options", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "10000", "-c statement_timeout=10000", "tilvana-server", uri.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn) PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return conn;
}

bool prepare_all(PGconn* conn) {
    // Every statement reads a few index pages; compiling one (which the planner's estimates for a
    // large board would ask for) costs a hundred times more than running it.
    if (!succeeded(exec(conn, "SET jit = off"))) return false;
    for (const Prepared& p : ALL_STATEMENTS) {
        const Result r(PQprepare(conn, p.name, p.sql, 0, nullptr));
        if (!succeeded(r)) {
            std::fprintf(stderr, "tilvana-server: postgresql: preparing %s: %s\n", p.name, error_of(conn, r).c_str());
            return false;
        }
    }
    return true;
}

// Creates or migrates the schema in one transaction; false with error set when the database is
// another program's or from a newer server.
bool migrate(PGconn* conn, std::string& error) {
    const auto fail = [&](const std::string& why) {
        exec(conn, "ROLLBACK");
        error = why;
        return false;
    };
    Result r = exec(conn, "BEGIN");
    if (!succeeded(r)) return fail(error_of(conn, r));
    r = exec(conn, MIGRATION_LOCK_SQL);
    if (!succeeded(r)) return fail(error_of(conn, r));
    r = exec(conn, "SELECT to_regclass('tilvana_schema') IS NOT NULL, "
                   "to_regclass('devices') IS NOT NULL OR to_regclass('scores') IS NOT NULL");
    if (!succeeded(r) || PQntuples(r.get()) != 1) return fail(error_of(conn, r));
    const bool ours = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
    const bool tables = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0;
    int version = 0;
    if (ours) {
        r = exec(conn, "SELECT application, version FROM tilvana_schema");
        if (!succeeded(r)) return fail(error_of(conn, r));
        if (PQntuples(r.get()) != 1 || std::strcmp(PQgetvalue(r.get(), 0, 0), PgStore::APPLICATION) != 0)
            return fail("not a Tilvana score database (its tilvana_schema table is another program's); it was "
                        "left as it is");
        version = std::atoi(PQgetvalue(r.get(), 0, 1));
    } else if (tables) {
        return fail("not a Tilvana score database (it holds tables named devices or scores of another program); "
                    "it was left as it is");
    }
    if (version > PgStore::SCHEMA_VERSION)
        return fail("written by a newer server (schema " + std::to_string(version) + ")");
    if (version < 0) return fail("schema " + std::to_string(version) + " is no schema of this server; it was left as it is");
    for (int v = version; v < PgStore::SCHEMA_VERSION; ++v) {
        r = exec(conn, MIGRATIONS[v]);
        if (!succeeded(r)) return fail("migration to schema " + std::to_string(v + 1) + " failed: " + error_of(conn, r));
        const std::string done = "UPDATE tilvana_schema SET version = " + std::to_string(v + 1);
        r = exec(conn, done.c_str());
        if (!succeeded(r)) return fail(error_of(conn, r));
    }
    r = exec(conn, "COMMIT");
    if (!succeeded(r)) return fail(error_of(conn, r));
    return true;
}

}  // namespace

// When the pool's connections may try to connect again. The pause after a failed attempt is
// the pool's, not each connection's: once any connection has reached the database, the others
// connect on their next use, so a healthz answered through one connection is not followed by
// requests refused on another that is still waiting out an attempt made during recovery.
class PgStore::ReconnectGate {
public:
    using Clock = std::chrono::steady_clock;

    bool may_try(Clock::time_point now, bool force) {
        std::lock_guard lock(_mutex);
        return force || now >= _retry_at;
    }
    void failed(Clock::time_point started) {
        std::lock_guard lock(_mutex);
        // An attempt begun before another connection got through says nothing about now.
        if (_reached_at < started) _retry_at = Clock::now() + RECONNECT_INTERVAL;
    }
    void succeeded() {
        std::lock_guard lock(_mutex);
        _reached_at = Clock::now();
        _retry_at = {};
    }

private:
    std::mutex _mutex;
    Clock::time_point _retry_at{};
    Clock::time_point _reached_at{};
};

struct PgStore::Connection {
    PGconn* conn = nullptr;
    bool ready = false;  // connected with the statements prepared
    std::uint64_t opened = 0;  // connections made so far
    ~Connection() {
        if (conn) PQfinish(conn);
    }

    // Connects (again) when the connection is not ready; false when the database cannot be
    // reached now. Without force, no attempt is made while the pool pauses after a failed one.
    bool ensure(const std::string& uri, ReconnectGate& gate, bool force) {
        if (ready && PQstatus(conn) == CONNECTION_OK) return true;
        const auto started = ReconnectGate::Clock::now();
        if (!gate.may_try(started, force)) return false;
        ready = false;
        ++opened;
        if (conn) PQfinish(conn);
        conn = connect(uri);
        ready = conn && PQstatus(conn) == CONNECTION_OK && prepare_all(conn);
        if (ready) gate.succeeded();
        else gate.failed(started);
        return ready;
    }

    // Runs a prepared statement; a statement that failed because the connection broke (the
    // database restarted since this connection's last use) is tried once more on a new one.
    // Every statement is safe to repeat: a claim and a best score end the same when run twice.
    // A statement whose effect is on its connection only (the flush of what that connection
    // committed) is not repeated: a new connection may come after the database lost them.
    Result run(const std::string& uri, ReconnectGate& gate, const Prepared& p,
               std::initializer_list<std::string> params, bool may_repeat = true) {
        std::vector<const char*> values;
        for (const std::string& v : params) values.push_back(v.c_str());
        for (int attempt = 0;; ++attempt) {
            if (attempt > 0 && !may_repeat) return nullptr;
            if (!ensure(uri, gate, attempt > 0)) return nullptr;
            Result r(PQexecPrepared(conn, p.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
            if (succeeded(r) || PQstatus(conn) == CONNECTION_OK || attempt > 0) {
                if (!succeeded(r) && PQstatus(conn) != CONNECTION_OK) ready = false;
                return r;
            }
            ready = false;
        }
    }
};

class PgStore::Lease {
public:
    Lease(PgStore& store, std::unique_ptr<Connection> c) : _store(store), _c(std::move(c)) {}
    ~Lease() {
        if (_c) _store._give_back(std::move(_c));
    }
    Lease(Lease&&) = default;

    // The statement's result; nullptr when the database could not be reached (logged once until
    // it can be reached again).
    Result run(const Prepared& p, std::initializer_list<std::string> params, bool may_repeat = true) {
        Result r = _c->run(_store._uri, *_store._gate, p, params, may_repeat);
        if (!r || (!succeeded(r) && !_c->ready)) {
            if (!_store._down.exchange(true))
                std::fprintf(stderr, "tilvana-server: postgresql unavailable: %s\n",
                             one_line(_c->conn ? PQerrorMessage(_c->conn) : "out of memory").c_str());
        } else if (_store._down.exchange(false)) {
            std::fprintf(stderr, "tilvana-server: postgresql reachable again\n");
        }
        if (r && !succeeded(r) && _c->ready && sqlstate(r) != "23505")
            std::fprintf(stderr, "tilvana-server: postgresql: %s: %s\n", p.name, error_of(_c->conn, r).c_str());
        return r;
    }

    std::uint64_t opened() const { return _c->opened; }

private:
    PgStore& _store;
    std::unique_ptr<Connection> _c;
};

bool PgStore::is_uri(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<PgStore> PgStore::open(const std::string& uri, std::string& error, int pool) {
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parse_error);
    if (!options) {
        error = "--db: " + one_line(parse_error ? parse_error : "out of memory");
        PQfreemem(parse_error);
        return nullptr;
    }
    bool password = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
    PQconninfoFree(options);
    if (password) {
        error = "--db: a password does not belong on the command line; set PGPASSWORD or use ~/.pgpass";
        return nullptr;
    }

    std::unique_ptr<PgStore> store(new PgStore(uri));
    for (int i = 0; i < std::max(1, pool); ++i) store->_pool.push_back(std::make_unique<Connection>());
    Connection& first = *store->_pool.front();
    first.conn = connect(uri);
    if (!first.conn || PQstatus(first.conn) != CONNECTION_OK) {
        error = "cannot connect to postgresql: " + one_line(first.conn ? PQerrorMessage(first.conn) : "out of memory");
        return nullptr;
    }
    if (!migrate(first.conn, error) || !prepare_all(first.conn)) {
        if (error.empty()) error = "cannot prepare the statements: " + one_line(PQerrorMessage(first.conn));
        return nullptr;
    }
    first.ready = true;
    for (std::size_t i = 0; i < store->_pool.size(); ++i)
        store->_uploaders.emplace_back([s = store.get()] { s->_upload_loop(); });
    store->_boards = std::make_unique<PgBoards>([uri] { return connect(uri); });
    return store;
}

PgStore::PgStore(std::string uri) : _uri(std::move(uri)), _gate(std::make_unique<ReconnectGate>()) {}

PgStore::~PgStore() {
    // The uploads still queued are answered first: their ranks come from the boards in memory.
    {
        std::lock_guard lock(_uploads_mutex);
        _uploads_closed = true;
    }
    _uploads_ready.notify_all();
    for (std::thread& t : _uploaders) t.join();
    // Boards still waiting are then read from the database on the listening thread.
    _boards.reset();
}

void PgStore::_upload_loop() {
    for (;;) {
        std::function<void()> upload;
        {
            std::unique_lock lock(_uploads_mutex);
            _uploads_ready.wait(lock, [this] { return _uploads_closed || !_uploads.empty(); });
            if (_uploads.empty()) return;  // closed, and everything queued has been answered
            upload = std::move(_uploads.front());
            _uploads.pop_front();
        }
        upload();
    }
}

void PgStore::submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score, std::int64_t now_ms,
                                RankAnswer answer) {
    {
        std::lock_guard lock(_uploads_mutex);
        if (!_uploads_closed) {
            _uploads.emplace_back([this, device = std::string(device_id), mode = std::string(board.mode),
                                   day = board.day, score, now_ms, answer = std::move(answer)] {
                answer(submit_score(device, BoardKey{mode, day}, score, now_ms));
            });
            _uploads_ready.notify_one();
            return;
        }
    }
    answer(submit_score(device_id, board, score, now_ms));
}

PgStore::Lease PgStore::_lease() {
    std::unique_lock lock(_mutex);
    _free.wait(lock, [this] { return !_pool.empty(); });
    // Ready connections are kept at the back, so a pool larger than the load keeps using the
    // same few.
    auto c = std::move(_pool.back());
    _pool.pop_back();
    return Lease(*this, std::move(c));
}

void PgStore::_give_back(std::unique_ptr<Connection> c) {
    {
        std::lock_guard lock(_mutex);
        if (c->ready) _pool.push_back(std::move(c));
        else _pool.insert(_pool.begin(), std::move(c));
    }
    _free.notify_one();
}

ClaimResult PgStore::claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) {
    Result r = _lease().run(CLAIM, {std::string(device_id), name.display, name.key, name.look_key,
                                    std::to_string(now_ms)});
    if (succeeded(r)) {
        _write_failed = false;
        return ClaimResult::claimed;
    }
    // The only unique indexes an update of this device's row can collide on are the name keys:
    // another device holds the name.
    if (sqlstate(r) == "23505") return ClaimResult::taken;
    _write_failed = true;
    return ClaimResult::failed;
}

std::optional<std::int64_t> PgStore::submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                                  std::int64_t now_ms) {
    std::int64_t best = 0;
    {
        auto lease = _lease();
        const std::uint64_t opened = lease.opened();
        Result r = lease.run(SUBMIT, {std::string(device_id), std::string(board.mode), std::to_string(board.day),
                                      std::to_string(score), std::to_string(now_ms)});
        if (!succeeded(r) || PQntuples(r.get()) != 1) {
            _write_failed = true;
            return std::nullopt;
        }
        best = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
        // A score written is answered once the log holds it on disk; so is one sent again on a
        // new connection, which may find it written by the first try, not yet flushed.
        const bool wrote = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0 || lease.opened() != opened;
        if (wrote && !succeeded(lease.run(FLUSH, {}, false))) {
            _write_failed = true;
            return std::nullopt;
        }
    }
    _write_failed = false;
    // The rank as the boards in memory have it once this commit (and every one before) is told
    // to this instance; else the database counts it.
    if (_boards)
        if (const auto rank = _boards->rank(board, best)) return rank;
    Result r = _lease().run(RANK, {std::string(board.mode), std::to_string(board.day), std::to_string(best)});
    if (!succeeded(r) || PQntuples(r.get()) != 1) return std::nullopt;
    return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
}

GameOwner PgStore::claim_game(std::string_view mode, std::string_view game, std::string_view device_id) {
    Lease lease = _lease();
    Result r = lease.run(CLAIM_GAME, {std::string(mode), std::string(game), std::string(device_id)});
    if (!succeeded(r)) {
        _write_failed = true;
        return GameOwner::failed;
    }
    _write_failed = false;
    if (std::strcmp(PQcmdTuples(r.get()), "1") == 0) return GameOwner::this_device;
    // Held already, by a transaction committed before this statement began.
    r = lease.run(GAME_OWNER, {std::string(mode), std::string(game)});
    if (!succeeded(r) || PQntuples(r.get()) != 1) return GameOwner::failed;
    return device_id == PQgetvalue(r.get(), 0, 0) ? GameOwner::this_device : GameOwner::another_device;
}

std::optional<Leaderboard> PgStore::board(BoardKey key, int limit, std::string_view device_id) {
    if (_boards)
        if (auto kept = _boards->board(key, limit, device_id)) return kept;
    return _read_board(key, limit, device_id);
}

void PgStore::board_then(BoardKey key, int limit, std::string_view device_id, BoardAnswer answer) {
    if (!_boards) return answer(_read_board(key, limit, device_id));
    _boards->board_then(key, limit, device_id,
                        [this, mode = std::string(key.mode), day = key.day, limit, device = std::string(device_id),
                         answer = std::move(answer)](std::optional<Leaderboard> kept) mutable {
                            if (kept) return answer(std::move(kept));
                            // The database answers, on an upload thread rather than the listening one.
                            std::unique_lock lock(_uploads_mutex);
                            if (_uploads_closed) {
                                lock.unlock();
                                return answer(_read_board({mode, day}, limit, device));
                            }
                            _uploads.emplace_back([this, mode = std::move(mode), day, limit, device = std::move(device),
                                                   answer = std::move(answer)] {
                                answer(_read_board({mode, day}, limit, device));
                            });
                            _uploads_ready.notify_one();
                        });
}

std::optional<Leaderboard> PgStore::_read_board(BoardKey key, int limit, std::string_view device_id) {
    const auto id = std::make_tuple(std::string(key.mode), key.day, limit);
    std::int64_t known = -1;  // no version has that
    {
        std::lock_guard lock(_tops_mutex);
        if (const auto it = _tops.find(id); it != _tops.end()) known = it->second.version;
    }
    for (;;) {
        Result r = _lease().run(BOARD, {std::string(key.mode), std::to_string(key.day), std::to_string(limit),
                                        std::string(device_id), std::to_string(known)});
        if (!succeeded(r)) return std::nullopt;
        Leaderboard board;
        std::optional<std::int64_t> version;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const char* kind = PQgetvalue(r.get(), i, 0);
            const std::int64_t rank = std::strtoll(PQgetvalue(r.get(), i, 3), nullptr, 10);
            if (std::strcmp(kind, "0") == 0)
                board.top.push_back({rank, std::string(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)),
                                     std::strtoll(PQgetvalue(r.get(), i, 2), nullptr, 10)});
            else if (std::strcmp(kind, "1") == 0) board.you = rank;
            else version = rank;
        }
        std::lock_guard lock(_tops_mutex);
        if (known >= 0 && version == known) {
            const auto it = _tops.find(id);
            if (it != _tops.end() && it->second.version == known) {
                board.top = it->second.rows;
                return board;
            }
            known = -1;  // dropped by another thread meanwhile: read the rows themselves
            continue;
        }
        if (!version) {
            _tops.erase(id);
        } else {
            if (_tops.size() >= MAX_KEPT_TOPS) _tops.clear();
            _tops[id] = {*version, board.top};
        }
        return board;
    }
}

bool PgStore::healthy() {
    auto lease = _lease();
    if (!succeeded(lease.run(HEALTH_READ, {}))) return false;
    if (_write_failed) _write_failed = !succeeded(lease.run(HEALTH_WRITE, {}));
    return !_write_failed;
}

std::uint64_t PgStore::board_loads() const { return _boards ? _boards->loads() : 0; }

int PgStore::listener_backend() const { return _boards ? _boards->listener_backend() : 0; }

int PgStore::schema_version() {
    PGconn* conn = connect(_uri);
    int version = -1;
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        const Result r = exec(conn, "SELECT version FROM tilvana_schema");
        if (succeeded(r) && PQntuples(r.get()) == 1) version = std::atoi(PQgetvalue(r.get(), 0, 0));
    }
    if (conn) PQfinish(conn);
    return version;
}

}  // namespace tilvana
