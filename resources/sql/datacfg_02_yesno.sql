-- Yes/No columns store -1 for yes and 0 for no, never NULL. A write of any other non-zero value
-- (1, a text) is turned into -1 here and NULL into 0, so orders such as "the default style
-- first" keep working whatever the writer used for yes.

CREATE TRIGGER yn_xt_billconfig_dateseparator_ins AFTER INSERT ON xt_billconfig
WHEN NEW.dateseparator IS NULL OR NEW.dateseparator NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET dateseparator = CASE WHEN dateseparator IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_xt_billconfig_dateseparator_upd AFTER UPDATE OF dateseparator ON xt_billconfig
WHEN NEW.dateseparator IS NULL OR NEW.dateseparator NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET dateseparator = CASE WHEN dateseparator IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER yn_xt_billconfig_notype_ins AFTER INSERT ON xt_billconfig
WHEN NEW.notype IS NULL OR NEW.notype NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET notype = CASE WHEN notype IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_xt_billconfig_notype_upd AFTER UPDATE OF notype ON xt_billconfig
WHEN NEW.notype IS NULL OR NEW.notype NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET notype = CASE WHEN notype IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER yn_xt_billconfig_departmentlimit_ins AFTER INSERT ON xt_billconfig
WHEN NEW.departmentlimit IS NULL OR NEW.departmentlimit NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET departmentlimit = CASE WHEN departmentlimit IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_xt_billconfig_departmentlimit_upd AFTER UPDATE OF departmentlimit ON xt_billconfig
WHEN NEW.departmentlimit IS NULL OR NEW.departmentlimit NOT IN (0, -1) BEGIN
    UPDATE xt_billconfig SET departmentlimit = CASE WHEN departmentlimit IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER yn_pr_printcfg_defaultstyle_ins AFTER INSERT ON pr_printcfg
WHEN NEW.defaultstyle IS NULL OR NEW.defaultstyle NOT IN (0, -1) BEGIN
    UPDATE pr_printcfg SET defaultstyle = CASE WHEN defaultstyle IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_pr_printcfg_defaultstyle_upd AFTER UPDATE OF defaultstyle ON pr_printcfg
WHEN NEW.defaultstyle IS NULL OR NEW.defaultstyle NOT IN (0, -1) BEGIN
    UPDATE pr_printcfg SET defaultstyle = CASE WHEN defaultstyle IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER yn_aa_picfile_defaultflag_ins AFTER INSERT ON aa_picfile
WHEN NEW.defaultflag IS NULL OR NEW.defaultflag NOT IN (0, -1) BEGIN
    UPDATE aa_picfile SET defaultflag = CASE WHEN defaultflag IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_aa_picfile_defaultflag_upd AFTER UPDATE OF defaultflag ON aa_picfile
WHEN NEW.defaultflag IS NULL OR NEW.defaultflag NOT IN (0, -1) BEGIN
    UPDATE aa_picfile SET defaultflag = CASE WHEN defaultflag IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER yn_aa_picfile_bm_ins AFTER INSERT ON aa_picfile
WHEN NEW.bm IS NULL OR NEW.bm NOT IN (0, -1) BEGIN
    UPDATE aa_picfile SET bm = CASE WHEN bm IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER yn_aa_picfile_bm_upd AFTER UPDATE OF bm ON aa_picfile
WHEN NEW.bm IS NULL OR NEW.bm NOT IN (0, -1) BEGIN
    UPDATE aa_picfile SET bm = CASE WHEN bm IS NULL THEN 0 ELSE -1 END
    WHERE rowid = NEW.rowid;
END;
