-- Names compared without their vowel marks and with more look-alikes folded: every stored name's
-- keys are computed afresh by the server inside this step's transaction (rekey_names); the
-- tables do not change.
SELECT 1;
