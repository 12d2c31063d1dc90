-- The default grid-column layouts, one row per column of a grid, read in ascending m_colno.
-- m_ values are the ones an operator may change (caption, width, position, shown), d_ the
-- fixed properties of the column, s_ the data fields. aa_stafflvcfg in the data file holds the
-- operators' own copies with the same columns after gridname.
-- Flags (m_showflag, d_readonly, d_groupfooter, d_footer) are 0/1. d_colproperties is the
-- cell editor kind; d_popupcontrolflag picks the picker of a pop-up cell (0 one column,
-- 1 two columns, other values none).
CREATE TABLE xt_gridcfg (
    gridcfgid             INTEGER PRIMARY KEY,
    gridname              TEXT COLLATE NOCASE NOT NULL,
    m_colno               INTEGER DEFAULT 0,
    m_showflag            INTEGER DEFAULT 1,
    m_colcaption          TEXT DEFAULT '',
    m_colwidth            INTEGER DEFAULT 80,
    d_colcaption          TEXT DEFAULT '',
    b_colcaption          TEXT DEFAULT '',
    e_colcaption          TEXT DEFAULT '',
    d_colproperties       INTEGER DEFAULT 0,
    s_truecolname         TEXT DEFAULT '',
    s_bycolname           TEXT DEFAULT '',
    d_readonly            INTEGER DEFAULT 0,
    d_decimalplaces       INTEGER DEFAULT 0,
    d_coldisplayformat    TEXT DEFAULT '',
    d_groupfooter         INTEGER DEFAULT 0,
    d_groupfooterkind     INTEGER DEFAULT 0,
    d_groupfooterposition INTEGER DEFAULT 0,
    d_footer              INTEGER DEFAULT 0,
    d_totalfooterkind     INTEGER DEFAULT 0,
    d_totalfooterposition INTEGER DEFAULT 0,
    d_popupcontrolflag    INTEGER DEFAULT -1
);
CREATE INDEX ix_xt_gridcfg_grid ON xt_gridcfg (gridname, m_colno);
