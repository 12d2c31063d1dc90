-- The rows a new data file starts with.

-- Function settings (typeflag 0), read by the main window's start-up and edited in the system
-- settings. Flag rows carry the remark '1---是   0---否' (three blanks) and the values 0 or 1.
INSERT INTO xt_accountset (accountsetid, typeflag, cfgkey, name, cfgvalues, remark) VALUES
    (1,  0, 'pagesize',    '每页显示记录数', '30',  '列表每页显示的记录数，整数'),
    (2,  0, 'softname',    '软件名称',       '',    '不为空时作为主窗口的标题'),
    (3,  0, 'amtminus',    '允许总金额为负数', '0', '1---是   0---否'),
    (4,  0, 'amtunit',     '金额单位',       '元',  '金额的单位'),
    (5,  0, 'printfixed',  '多张单据合并打印', '0', '1---是   0---否'),
    (6,  0, 'repeatprint', '允许重复打印',   '1',   '1---是   0---否'),
    (7,  0, 'editbillcode', '允许修改单据编号', '0', '1---是   0---否'),
    (8,  0, 'editbilldate', '允许修改开单日期', '1', '1---是   0---否'),
    (9,  0, 'point_qty',   '数量小数位数',   '2',   '数量显示的小数位数，0-4'),
    (10, 0, 'point_price', '单价小数位数',   '2',   '单价显示的小数位数，0-10'),
    (11, 0, 'point_amt',   '金额小数位数',   '2',   '金额显示和计算的小数位数，0-4'),
    (12, 0, 'comma_qty',   '数量显示千分位', '0',   '1---是   0---否'),
    (13, 0, 'comma_price', '单价显示千分位', '1',   '1---是   0---否'),
    (14, 0, 'comma_amt',   '金额显示千分位', '1',   '1---是   0---否'),
    (15, 0, 'autosave_billboxdata', '录入框保留未匹配的内容', '1', '1---是   0---否'),
    (16, 0, 'twoyear',     '编号中年份取两位', '0', '1---是   0---否'),
    (17, 0, 'desk_grid_title_fontsize', '表格标题字号', '9', '表格列标题的字号，整数'),
    (18, 0, 'desk_grid_data_fontsize',  '表格内容字号', '9', '表格内容的字号，整数');

-- Internal values (typeflag 1): the database version the tables were brought to.
INSERT INTO xt_accountset (accountsetid, typeflag, cfgkey, name, cfgvalues, remark) VALUES
    (19, 1, 'dbver', '数据库版本', '4', '系统内部使用，请勿修改');

-- Numbering rules: items, employees, expense claims. startno gives the number of digits;
-- notype -1 counts the serial among the codes with the current prefix only.
INSERT INTO xt_billconfig (billconfigid, billtype, billmark, codetype, separator, startno,
                           tablename, dateseparator, notype, departmentlimit, example) VALUES
    (1, '费用项目',   'XM', '自定义', '',  '0001', 'aa_goods', 0, -1, 0, 'XM0001'),
    (3, '员工资料',   'YG', '自定义', '',  '0001', 'aa_staff', 0, -1, 0, 'YG0001'),
    (4, '费用报销单', 'BX', '年月日', '-', '0001', 'ss_sale',  0, -1, 0, 'BX-20261030-0001');

-- The first department and the administrator, who logs in by name without a password until
-- one is set.
INSERT INTO aa_department (departmentid, name, namecode, controller, billmark, remark, useflag)
VALUES (1, '管理部', 'glb', '', 'GL', '', 0);

INSERT INTO aa_staff (staffid, tablecode, name, namecode, department_name, remark,
                      useflag, loginflag, zg_flag, kj_flag, sk_flag, ywy_flag, gly_flag,
                      loginpwd, idlemin, printpreview, defaultprint,
                      startdate, updatetime, updateop)
VALUES (1, 'YG0001', '管理员', 'gly', '管理部', '系统管理员',
        0, 1, 0, 0, 1, 1, 1,
        NULL, 0, 1, 0,
        '2026-10-30', '2026-10-30 00:00:00', '管理员');

-- Company information; the brand word in the name asks an administrator for the real one.
INSERT INTO xt_userinfo (userinfoid, username, linkman, phone, fax, zip, adr, remark)
VALUES (1, 'Quorvane费用报销管理软件', '', '', '', '', '', '');

-- Key counters of the rows above.
INSERT INTO xt_tablekey (tablename, maxkey) VALUES
    ('xt_accountset', 19),
    ('xt_billconfig', 4),
    ('aa_department', 1),
    ('aa_staff', 1),
    ('xt_userinfo', 1);
