-- Tables of the data file.
--
-- Conventions:
--   * Integer keys are handed out by the program from xt_tablekey; every table whose name has
--     "_" as its third character carries its key in the column <name without prefix>id, which
--     the key renewal of the data maintenance relies on. aa_stafflvcfg and xt_userloginpwd
--     are numbered by the database itself (INTEGER PRIMARY KEY without a value).
--   * Text that is compared or searched (codes, names, login names) ignores letter case.
--   * Yes/No columns hold -1 (yes) or 0 (no); the triggers of datacfg_02_yesno.sql turn
--     any other non-zero value into -1 and NULL into 0. Plain flags hold 0/1.
--   * Dates are texts 'yyyy-mm-dd', times 'yyyy-mm-dd hh:mm:ss'; amounts are REAL.

-- Key counters: the last key handed out per table.
CREATE TABLE xt_tablekey (
    tablename TEXT COLLATE NOCASE PRIMARY KEY,
    maxkey    INTEGER NOT NULL DEFAULT 0
);

-- Numbering rules of the user-visible codes (1 items, 3 employees, 4 expense claims).
CREATE TABLE xt_billconfig (
    billconfigid    INTEGER PRIMARY KEY,
    billtype        TEXT DEFAULT '',
    billmark        TEXT COLLATE NOCASE DEFAULT '',
    codetype        TEXT DEFAULT '',
    separator       TEXT DEFAULT '',
    startno         TEXT DEFAULT '0001',
    tablename       TEXT COLLATE NOCASE DEFAULT '',
    dateseparator   INTEGER DEFAULT 0,   -- Yes/No
    notype          INTEGER DEFAULT 0,   -- Yes/No
    departmentlimit INTEGER DEFAULT 0,   -- Yes/No
    example         TEXT DEFAULT ''
);

-- Function settings (typeflag 0) and internal values such as the database version (typeflag 1).
CREATE TABLE xt_accountset (
    accountsetid INTEGER PRIMARY KEY,
    typeflag     INTEGER NOT NULL DEFAULT 0,
    cfgkey       TEXT COLLATE NOCASE NOT NULL,
    name         TEXT DEFAULT '',
    cfgvalues    TEXT DEFAULT '',
    remark       TEXT DEFAULT ''
);
CREATE INDEX ix_xt_accountset_cfgkey ON xt_accountset (typeflag, cfgkey);

-- Company information: normally one row.
CREATE TABLE xt_userinfo (
    userinfoid INTEGER PRIMARY KEY,
    username   TEXT DEFAULT '',
    linkman    TEXT DEFAULT '',
    phone      TEXT DEFAULT '',
    fax        TEXT DEFAULT '',
    zip        TEXT DEFAULT '',
    adr        TEXT DEFAULT '',
    remark     TEXT DEFAULT ''
);

-- Operation log of bills and other records.
CREATE TABLE xt_log (
    logid     INTEGER PRIMARY KEY,
    billid    INTEGER DEFAULT 0,
    billcode  TEXT COLLATE NOCASE DEFAULT '',
    op_name   TEXT COLLATE NOCASE DEFAULT '',
    opdate    TEXT,
    opcontent TEXT DEFAULT '',
    logflag   INTEGER DEFAULT 0
);
CREATE INDEX ix_xt_log_billid ON xt_log (billid, logflag);
CREATE INDEX ix_xt_log_opdate ON xt_log (opdate);

-- Right codes granted to employees, one row per code.
CREATE TABLE xt_authoritydetail (
    authoritydetailid INTEGER PRIMARY KEY,
    staffid           INTEGER NOT NULL,
    tablecode         TEXT COLLATE NOCASE NOT NULL
);
CREATE INDEX ix_xt_authoritydetail_staffid ON xt_authoritydetail (staffid, tablecode);

-- Backup history.
CREATE TABLE xt_baklog (
    baklogid    INTEGER PRIMARY KEY,
    accountname TEXT DEFAULT '',
    bakdate     TEXT,
    bakfile     TEXT DEFAULT '',
    operator    TEXT COLLATE NOCASE DEFAULT ''
);
CREATE INDEX ix_xt_baklog_bakdate ON xt_baklog (bakdate);

-- The remembered login of the login form; pwd holds the protected password.
CREATE TABLE xt_userloginpwd (
    userloginpwdid INTEGER PRIMARY KEY,
    name           TEXT COLLATE NOCASE DEFAULT '',
    pwd            TEXT DEFAULT '',
    staffid        INTEGER              -- the remembered operator; NULL when blanked
);

-- Print styles; the report file lies in the folder Print under PrintFile.
CREATE TABLE pr_printcfg (
    printcfgid   INTEGER PRIMARY KEY,
    stylename    TEXT COLLATE NOCASE DEFAULT '',
    DefaultName  TEXT DEFAULT '',
    MydefineName TEXT DEFAULT '',
    remark       TEXT DEFAULT '',
    PrintFile    TEXT DEFAULT '',
    curno        INTEGER DEFAULT 0,
    flag         INTEGER NOT NULL DEFAULT 0,
    defaultstyle INTEGER DEFAULT 0       -- Yes/No
);
CREATE INDEX ix_pr_printcfg_flag ON pr_printcfg (flag, defaultstyle, curno);

-- Operators' own grid-column layouts: the columns of xt_gridcfg (grid-configuration file)
-- after stafflvcfgid, staffid and gridname, in the same order and with the same types.
CREATE TABLE aa_stafflvcfg (
    stafflvcfgid          INTEGER PRIMARY KEY,
    staffid               INTEGER NOT NULL,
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
CREATE INDEX ix_aa_stafflvcfg_grid ON aa_stafflvcfg (staffid, gridname, m_colno);

-- Expense items.
CREATE TABLE aa_goods (
    goodsid     INTEGER PRIMARY KEY,
    tablecode   TEXT COLLATE NOCASE DEFAULT '',
    name        TEXT COLLATE NOCASE DEFAULT '',
    namecode    TEXT COLLATE NOCASE DEFAULT '',
    goodstypeid INTEGER DEFAULT 0,
    unit_name   TEXT COLLATE NOCASE DEFAULT '',
    price       REAL DEFAULT 0,
    suserdef1   TEXT DEFAULT '',
    suserdef2   TEXT DEFAULT '',
    suserdef3   TEXT DEFAULT '',
    suserdef4   TEXT DEFAULT '',
    suserdef5   TEXT DEFAULT '',
    suserdef6   TEXT DEFAULT '',
    remark      TEXT DEFAULT '',
    useflag     INTEGER DEFAULT 0,       -- 0 in use, 1 stopped
    startdate   TEXT,
    updatetime  TEXT,
    updateop    TEXT DEFAULT ''
);
CREATE INDEX ix_aa_goods_tablecode ON aa_goods (tablecode);
CREATE INDEX ix_aa_goods_name ON aa_goods (name);
CREATE INDEX ix_aa_goods_goodstypeid ON aa_goods (goodstypeid);

-- Item categories: a tree by parentid (-1 on the top level) and by levelcode, two
-- characters of 0-9a-z per level; levelcode keeps binary order (digits before letters).
CREATE TABLE aa_goodstype (
    goodstypeid INTEGER PRIMARY KEY,
    parentid    INTEGER DEFAULT -1,
    name        TEXT COLLATE NOCASE DEFAULT '',
    namecode    TEXT COLLATE NOCASE DEFAULT '',
    tablecode   TEXT COLLATE NOCASE DEFAULT '',
    levelcode   TEXT DEFAULT ''
);
CREATE INDEX ix_aa_goodstype_levelcode ON aa_goodstype (levelcode);
CREATE INDEX ix_aa_goodstype_tablecode ON aa_goodstype (tablecode);
CREATE INDEX ix_aa_goodstype_parentid ON aa_goodstype (parentid);

-- Dictionaries: units of measure, approval advice, payment methods, and remark phrases
-- (typeflag 0 bill remarks, 1 bill notes). defaultflag and useflag are plain 0/1 flags.
CREATE TABLE aa_unit (
    unitid      INTEGER PRIMARY KEY,
    name        TEXT COLLATE NOCASE DEFAULT '',
    namecode    TEXT COLLATE NOCASE DEFAULT '',
    defaultflag INTEGER DEFAULT 0,
    useflag     INTEGER DEFAULT 0
);
CREATE INDEX ix_aa_unit_name ON aa_unit (name);

CREATE TABLE aa_advice (
    adviceid    INTEGER PRIMARY KEY,
    name        TEXT COLLATE NOCASE DEFAULT '',
    namecode    TEXT COLLATE NOCASE DEFAULT '',
    defaultflag INTEGER DEFAULT 0,
    useflag     INTEGER DEFAULT 0
);
CREATE INDEX ix_aa_advice_name ON aa_advice (name);

CREATE TABLE aa_chargetype (
    chargetypeid INTEGER PRIMARY KEY,
    name         TEXT COLLATE NOCASE DEFAULT '',
    namecode     TEXT COLLATE NOCASE DEFAULT '',
    defaultflag  INTEGER DEFAULT 0,
    useflag      INTEGER DEFAULT 0
);
CREATE INDEX ix_aa_chargetype_name ON aa_chargetype (name);

CREATE TABLE aa_remark (
    remarkid    INTEGER PRIMARY KEY,
    name        TEXT COLLATE NOCASE DEFAULT '',
    namecode    TEXT COLLATE NOCASE DEFAULT '',
    defaultflag INTEGER DEFAULT 0,
    useflag     INTEGER DEFAULT 0,
    typeflag    INTEGER DEFAULT 0
);
CREATE INDEX ix_aa_remark_name ON aa_remark (typeflag, name);

-- Departments; employees and bills name a department by its name.
CREATE TABLE aa_department (
    departmentid INTEGER PRIMARY KEY,
    name         TEXT COLLATE NOCASE DEFAULT '',
    namecode     TEXT COLLATE NOCASE DEFAULT '',
    controller   TEXT DEFAULT '',
    billmark     TEXT DEFAULT '',
    remark       TEXT DEFAULT '',
    useflag      INTEGER DEFAULT 0       -- 0 in use, 1 stopped
);
CREATE INDEX ix_aa_department_name ON aa_department (name);

-- Employees, who are also the operators. An operator logs in by name; loginpwd NULL means
-- no password, otherwise it holds the protected form (or the plain text of an older row).
CREATE TABLE aa_staff (
    staffid         INTEGER PRIMARY KEY,
    tablecode       TEXT COLLATE NOCASE DEFAULT '',
    name            TEXT COLLATE NOCASE DEFAULT '',
    namecode        TEXT COLLATE NOCASE DEFAULT '',
    phone           TEXT DEFAULT '',
    birthday        TEXT,
    sex             TEXT DEFAULT '',
    place           TEXT DEFAULT '',
    education       TEXT DEFAULT '',
    professional    TEXT DEFAULT '',
    school          TEXT DEFAULT '',
    job             TEXT DEFAULT '',
    department_name TEXT COLLATE NOCASE DEFAULT '',
    entrydate       TEXT,
    leavedate       TEXT,
    idcard          TEXT DEFAULT '',
    zip             TEXT DEFAULT '',
    adr             TEXT DEFAULT '',
    wxcode          TEXT DEFAULT '',
    e_mail          TEXT DEFAULT '',
    qq              TEXT DEFAULT '',
    remark          TEXT DEFAULT '',
    useflag         INTEGER DEFAULT 0,   -- 1 has left
    loginflag       INTEGER DEFAULT 0,   -- 1 may log in
    zg_flag         INTEGER DEFAULT 0,   -- supervisor
    kj_flag         INTEGER DEFAULT 0,   -- accountant
    sk_flag         INTEGER DEFAULT 0,   -- cashier
    ywy_flag        INTEGER DEFAULT 0,   -- claimant
    gly_flag        INTEGER DEFAULT 0,   -- administrator
    loginpwd        TEXT,
    idlemin         INTEGER DEFAULT 0,   -- idle minutes before the lock; 0 off
    printpreview    INTEGER DEFAULT 1,
    defaultprint    INTEGER DEFAULT 0,
    startdate       TEXT,
    updatetime      TEXT,
    updateop        TEXT DEFAULT ''
);
CREATE INDEX ix_aa_staff_name ON aa_staff (name);
CREATE INDEX ix_aa_staff_tablecode ON aa_staff (tablecode);

-- Attachments of bills (referbilltype 2: expense claim; both refer keys hold its saleid).
CREATE TABLE aa_picfile (
    picfileid     INTEGER PRIMARY KEY,
    opid          INTEGER DEFAULT 0,
    opdate        TEXT,
    referbilltype INTEGER DEFAULT 0,
    refermasterid INTEGER DEFAULT 0,
    referdetailid INTEGER DEFAULT 0,
    defaultflag   INTEGER DEFAULT 0,     -- Yes/No
    bm            INTEGER DEFAULT 0,     -- Yes/No: confidential
    username      TEXT DEFAULT '',
    filename      TEXT DEFAULT '',
    remark        TEXT DEFAULT '',
    filetype      TEXT COLLATE NOCASE DEFAULT '',
    filesize      TEXT DEFAULT '',
    filepath      TEXT DEFAULT '',
    dfileuid      TEXT DEFAULT '',
    upstatus      INTEGER DEFAULT 0,
    showflag      INTEGER DEFAULT 0      -- 1 picture
);
CREATE INDEX ix_aa_picfile_owner ON aa_picfile (referbilltype, refermasterid, referdetailid);

-- Expense claims: the header. billstate 0 normal, 1 audited, 2 voided; cnamt is the total
-- in Chinese capitals and f1 .. qy1 its digits from fen upwards.
CREATE TABLE ss_sale (
    saleid          INTEGER PRIMARY KEY,
    billsource      INTEGER DEFAULT 0,
    billtype        INTEGER DEFAULT 0,
    billstate       INTEGER NOT NULL DEFAULT 0,
    billcode        TEXT COLLATE NOCASE DEFAULT '',
    billdate        TEXT,
    op_name         TEXT COLLATE NOCASE DEFAULT '',
    zg_name         TEXT COLLATE NOCASE DEFAULT '',
    kj_name         TEXT COLLATE NOCASE DEFAULT '',
    skr_name        TEXT COLLATE NOCASE DEFAULT '',
    ywy_name        TEXT COLLATE NOCASE DEFAULT '',
    department_name TEXT COLLATE NOCASE DEFAULT '',
    skfs_name       TEXT COLLATE NOCASE DEFAULT '',
    spyj_name       TEXT COLLATE NOCASE DEFAULT '',
    m_remark        TEXT DEFAULT '',
    totalqty        REAL DEFAULT 0,
    totalamt        REAL DEFAULT 0,
    cnamt           TEXT DEFAULT '',
    jk_amt          REAL DEFAULT 0,
    yt_amt          REAL DEFAULT 0,
    yb_amt          REAL DEFAULT 0,
    printqty        INTEGER NOT NULL DEFAULT 0,
    zf_name         TEXT COLLATE NOCASE DEFAULT '',
    zfdate          TEXT,
    f1  TEXT DEFAULT '', j1  TEXT DEFAULT '', y1  TEXT DEFAULT '', s1  TEXT DEFAULT '',
    b1  TEXT DEFAULT '', q1  TEXT DEFAULT '', w1  TEXT DEFAULT '', sw1 TEXT DEFAULT '',
    bw1 TEXT DEFAULT '', qw1 TEXT DEFAULT '', yy1 TEXT DEFAULT '', sy1 TEXT DEFAULT '',
    by1 TEXT DEFAULT '', qy1 TEXT DEFAULT ''
);
CREATE INDEX ix_ss_sale_billdate ON ss_sale (billdate);
CREATE INDEX ix_ss_sale_billcode ON ss_sale (billcode);
CREATE INDEX ix_ss_sale_billstate ON ss_sale (billstate, billdate);

-- Expense claims: the lines, each with its amount's digits.
CREATE TABLE ss_saledetail (
    saledetailid   INTEGER PRIMARY KEY,
    saleid         INTEGER NOT NULL DEFAULT 0,
    tablecode      TEXT COLLATE NOCASE DEFAULT '',
    name           TEXT COLLATE NOCASE DEFAULT '',
    goodstype_name TEXT COLLATE NOCASE DEFAULT '',
    unit_name      TEXT COLLATE NOCASE DEFAULT '',
    qty            REAL DEFAULT 0,
    price          REAL DEFAULT 0,
    amt            REAL DEFAULT 0,
    d_remark       TEXT DEFAULT '',
    orderdate      TEXT,
    suserdef1      TEXT DEFAULT '',
    suserdef2      TEXT DEFAULT '',
    suserdef3      TEXT DEFAULT '',
    suserdef4      TEXT DEFAULT '',
    suserdef5      TEXT DEFAULT '',
    suserdef6      TEXT DEFAULT '',
    f1  TEXT DEFAULT '', j1  TEXT DEFAULT '', y1  TEXT DEFAULT '', s1  TEXT DEFAULT '',
    b1  TEXT DEFAULT '', q1  TEXT DEFAULT '', w1  TEXT DEFAULT '', sw1 TEXT DEFAULT '',
    bw1 TEXT DEFAULT '', qw1 TEXT DEFAULT '', yy1 TEXT DEFAULT '', sy1 TEXT DEFAULT '',
    by1 TEXT DEFAULT '', qy1 TEXT DEFAULT ''
);
CREATE INDEX ix_ss_saledetail_saleid ON ss_saledetail (saleid);
