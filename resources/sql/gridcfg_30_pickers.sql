-- Default layout of the item batch picker's list "选择项目主项" (key goodsid): the item's
-- code, name, mnemonic code, category, unit, price and remark. The price uses the price
-- placeholder, so it follows the price decimals of the function settings.
INSERT INTO xt_gridcfg (gridname, m_colno, m_showflag, m_colcaption, m_colwidth, d_colcaption,
                        d_colproperties, s_truecolname, d_readonly, d_decimalplaces,
                        d_coldisplayformat)
VALUES
    ('选择项目主项', 1, 1, '项目编号', 100, '项目编号', 0, 'tablecode',    1, 0, ''),
    ('选择项目主项', 2, 1, '项目名称', 160, '项目名称', 0, 'name',         1, 0, ''),
    ('选择项目主项', 3, 1, '助记码',    90, '助记码',   0, 'namecode',     1, 0, ''),
    ('选择项目主项', 4, 1, '类别',     100, '类别',     0, 'by_goodstype', 1, 0, ''),
    ('选择项目主项', 5, 1, '单位',      60, '单位',     0, 'unit_name',    1, 0, ''),
    ('选择项目主项', 6, 1, '单价',      90, '单价',     4, 'price',        1, 2, '#.##########'),
    ('选择项目主项', 7, 1, '备注',     160, '备注',     0, 'remark',       1, 0, '');
