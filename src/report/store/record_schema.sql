-- The schema of quelnix-report's records (--record), the same for SQLite and PostgreSQL. Each step
-- below ("-- step N" on a line of its own) brings a database from version N - 1 to N; a new
-- database takes them all, an older one the steps it lacks, in the transaction of the record that
-- finds it behind. Released steps are never changed: a change is a new step at the end. The
-- program embeds this file when it is built.
--
-- quelnix_schema   the version of this schema the database is at (one row)
-- quelnix_tests    one row per test: the same logs (by their SHA-256) make the same test
--   test_key        the key of the test's rows in every table: from version 2, the SHA-256 of
--                   the card and logs_key; a test recorded before keeps its logs_key as its key
--   logs_key        SHA-256 over the logs' SHA-256s, in order of their text: with the card, a
--                   test once (the same logs recorded for two cards are two tests)
--   card, operator  as given to --card and --operator
--   station         the bench's station, as --station or the bench run's record names it
--   plan_file, plan_sha256  the plan the bench ran, by name and SHA-256, from its run record
--   tested_at       RFC 3339: the newest log's modification time, the time of the test
--   tested_unix     the same in seconds since 1970, for the order of a card's tests
--   reported_at     RFC 3339: when the report was made
--   program_version the version of quelnix-report that made it
--   verdict         pass, fault or not judged; checks_judged how many checks were judged
--   limits_file, limits_sha256, limits_json  the limits file's name, SHA-256 and the limits as JSON
--   record_json     the whole JSON document of the report (docs/report.schema.json)
-- quelnix_logs     the test's logs: position (from 0), name, kind, bytes, modified (RFC 3339), sha256
-- quelnix_checks   every check: its id (unique in the test), kind, outcome (within, fault, not
--                  judged), log, channel, input_range, pass, first_scan, last_scan, code, figure,
--                  bound, unit, place (where) and what
-- quelnix_figures  the test's main figures: name (noise, level, scan_noise, scan_level, drift, dnl,
--                  inl, missing_code), channel (-1 for none), input_range ('' for none), value,
--                  uncertainty (one standard uncertainty), unit
--                  and, from version 2, exempt: 1 where the test's limits exempt the figure (a
--                  limit at the largest value it can take), so that no change of it is told
-- quelnix_changes  the changes since the card's previous test (previous_key), one sentence each,
--                  and whether a history limit made it a fault

-- step 1
CREATE TABLE quelnix_schema (version INTEGER NOT NULL);
INSERT INTO quelnix_schema (version) VALUES (0);
CREATE TABLE quelnix_tests (
    test_key TEXT PRIMARY KEY,
    card TEXT NOT NULL,
    operator TEXT,
    tested_at TEXT NOT NULL,
    tested_unix BIGINT NOT NULL,
    reported_at TEXT NOT NULL,
    program_version TEXT NOT NULL,
    verdict TEXT NOT NULL,
    checks_judged INTEGER NOT NULL,
    limits_file TEXT,
    limits_sha256 TEXT,
    limits_json TEXT,
    record_json TEXT NOT NULL
);
CREATE INDEX quelnix_tests_by_card ON quelnix_tests (card, tested_unix);
CREATE TABLE quelnix_logs (
    test_key TEXT NOT NULL REFERENCES quelnix_tests (test_key),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    bytes BIGINT NOT NULL,
    modified TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    PRIMARY KEY (test_key, position)
);
CREATE TABLE quelnix_checks (
    test_key TEXT NOT NULL REFERENCES quelnix_tests (test_key),
    check_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    outcome TEXT NOT NULL,
    log TEXT,
    channel INTEGER,
    input_range TEXT,
    pass INTEGER,
    first_scan BIGINT,
    last_scan BIGINT,
    code INTEGER,
    figure DOUBLE PRECISION,
    bound DOUBLE PRECISION,
    unit TEXT,
    place TEXT NOT NULL,
    what TEXT NOT NULL,
    PRIMARY KEY (test_key, check_id)
);
CREATE TABLE quelnix_figures (
    test_key TEXT NOT NULL REFERENCES quelnix_tests (test_key),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    channel INTEGER NOT NULL,
    input_range TEXT NOT NULL,
    value DOUBLE PRECISION NOT NULL,
    uncertainty DOUBLE PRECISION NOT NULL,
    unit TEXT NOT NULL,
    PRIMARY KEY (test_key, position)
);
CREATE TABLE quelnix_changes (
    test_key TEXT NOT NULL REFERENCES quelnix_tests (test_key),
    position INTEGER NOT NULL,
    previous_key TEXT NOT NULL,
    fault INTEGER NOT NULL,
    what TEXT NOT NULL,
    PRIMARY KEY (test_key, position)
);

-- step 2
ALTER TABLE quelnix_tests ADD COLUMN logs_key TEXT;
UPDATE quelnix_tests SET logs_key = test_key;
ALTER TABLE quelnix_tests ADD COLUMN station TEXT;
ALTER TABLE quelnix_tests ADD COLUMN plan_file TEXT;
ALTER TABLE quelnix_tests ADD COLUMN plan_sha256 TEXT;
CREATE UNIQUE INDEX quelnix_tests_by_logs ON quelnix_tests (card, logs_key);
CREATE INDEX quelnix_tests_by_time ON quelnix_tests (tested_unix);
CREATE INDEX quelnix_tests_by_station ON quelnix_tests (station, tested_unix);
CREATE INDEX quelnix_tests_by_plan ON quelnix_tests (plan_sha256, tested_unix);
CREATE INDEX quelnix_tests_by_limits ON quelnix_tests (limits_sha256, tested_unix);
CREATE INDEX quelnix_tests_by_version ON quelnix_tests (program_version);
CREATE INDEX quelnix_tests_by_operator ON quelnix_tests (operator);
CREATE INDEX quelnix_checks_by_outcome ON quelnix_checks (outcome, kind);
ALTER TABLE quelnix_figures ADD COLUMN exempt INTEGER NOT NULL DEFAULT 0;
