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
