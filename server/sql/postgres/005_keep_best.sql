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
