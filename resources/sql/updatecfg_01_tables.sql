-- Upgrade commands of the data file, one SQL command per row. A command runs when the data
-- file's version is below versionno and the program's is at least versionno; first every
-- command with flag yes (-1), then those with flag no (0), each phase ordered by versionno and
-- recid. The commands of each version follow in the scripts named after it.
CREATE TABLE detaildb (
    recid     INTEGER NOT NULL,
    versionno INTEGER NOT NULL,
    flag      INTEGER DEFAULT 0,   -- Yes/No: the first phase
    content   TEXT DEFAULT ''
);
CREATE INDEX ix_detaildb_order ON detaildb (flag, versionno, recid);

-- Yes/No: any non-zero flag is stored as -1, NULL as 0.
CREATE TRIGGER yn_detaildb_flag_ins AFTER INSERT ON detaildb
WHEN NEW.flag IS NULL OR NEW.flag NOT IN (0, -1) BEGIN
    UPDATE detaildb SET flag = CASE WHEN flag IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_detaildb_flag_upd AFTER UPDATE OF flag ON detaildb
WHEN NEW.flag IS NULL OR NEW.flag NOT IN (0, -1) BEGIN
    UPDATE detaildb SET flag = CASE WHEN flag IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
