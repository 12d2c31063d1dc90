-- Default layouts of the two statistics grids.
--
-- "单据明细统计": every bill line with the columns of its bill. The first column carries the
-- labels "小计" (group footers) and "合计" (footer), so it has no summary of its own; quantity
-- and amount are summed per group and in the footer.
INSERT INTO xt_gridcfg (gridname, m_colno, m_showflag, m_colcaption, m_colwidth, d_colcaption,
                        d_colproperties, s_truecolname, d_readonly, d_decimalplaces,
                        d_coldisplayformat, d_groupfooter, d_groupfooterkind,
                        d_groupfooterposition, d_footer, d_totalfooterkind,
                        d_totalfooterposition)
VALUES
    ('单据明细统计',  1, 1, '单据编号', 130, '单据编号', 0, 'billcode',        1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  2, 1, '开单日期',  90, '开单日期', 6, 'billdate',        1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  3, 1, '项目编号', 100, '项目编号', 0, 'tablecode',       1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  4, 1, '项目名称', 140, '项目名称', 0, 'name',            1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  5, 1, '项目类别', 100, '项目类别', 0, 'goodstype_name',  1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  6, 1, '单位',      60, '单位',     0, 'unit_name',       1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计',  7, 1, '数量',      80, '数量',     4, 'qty',             1, 2, '#.##',   -1, 5, 2, -1, 5, 2),
    ('单据明细统计',  8, 1, '单价',      90, '单价',     4, 'price',           1, 2, '#.##########', 0, 0, 0, 0, 0, 0),
    ('单据明细统计',  9, 1, '金额',     100, '金额',     4, 'amt',             1, 2, '#.####', -1, 5, 2, -1, 5, 2),
    ('单据明细统计', 10, 1, '说明',     140, '说明',     0, 'd_remark',        1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 11, 1, '报销人',    80, '报销人',   0, 'ywy_name',        1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 12, 1, '业务部门', 100, '业务部门', 0, 'department_name', 1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 13, 1, '主管',      80, '主管',     0, 'zg_name',         1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 14, 1, '会计',      80, '会计',     0, 'kj_name',         1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 15, 1, '出纳',      80, '出纳',     0, 'skr_name',        1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 16, 1, '支付方式',  90, '支付方式', 0, 'skfs_name',       1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 17, 1, '开单人',    80, '开单人',   0, 'op_name',         1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 18, 1, '单据状态',  80, '单据状态', 3, 'billstate',       1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据明细统计', 19, 1, '单据备注', 160, '单据备注', 0, 'm_remark',        1, 0, '',       0, 0, 0, 0, 0, 0);

-- "单据统计汇总0": one row per key (and month). The month comes first: it carries "小计" and
-- "合计" while the totals are split by month; hidden otherwise, the key's column (row 2)
-- carries "合计".
INSERT INTO xt_gridcfg (gridname, m_colno, m_showflag, m_colcaption, m_colwidth, d_colcaption,
                        d_colproperties, s_truecolname, d_readonly, d_decimalplaces,
                        d_coldisplayformat, d_groupfooter, d_groupfooterkind,
                        d_groupfooterposition, d_footer, d_totalfooterkind,
                        d_totalfooterposition)
VALUES
    ('单据统计汇总0', 1, 1, '年月',     90, '年月',     0, 'by_date',     1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据统计汇总0', 2, 1, '统计项目', 200, '统计项目', 0, 'by_name',     1, 0, '',       0, 0, 0, 0, 0, 0),
    ('单据统计汇总0', 3, 1, '总数量',   110, '总数量',   4, 'by_totalqty', 1, 2, '#.##',   -1, 5, 2, -1, 5, 2),
    ('单据统计汇总0', 4, 1, '总金额',   130, '总金额',   4, 'by_totalamt', 1, 2, '#.####', -1, 5, 2, -1, 5, 2);
