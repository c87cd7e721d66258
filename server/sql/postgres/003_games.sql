-- Each game that came with a proof, and the device it is ranked for.
CREATE TABLE games (
    mode      text COLLATE "C" NOT NULL,
    game      text COLLATE "C" NOT NULL,
    device_id text COLLATE "C" NOT NULL,
    PRIMARY KEY (mode, game)
);
