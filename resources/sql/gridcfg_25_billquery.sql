-- Default layout of the bill query's list, "单据查询主项": the columns of the void after the
-- header columns that the bill entry's layouts give the grid.
INSERT INTO xt_gridcfg (gridname, m_colno, m_showflag, m_colcaption, m_colwidth, d_colcaption,
                        d_colproperties, s_truecolname, d_readonly, d_decimalplaces,
                        d_coldisplayformat, d_footer, d_totalfooterkind, d_popupcontrolflag)
VALUES
    ('单据查询主项', 20, 1, '作废人',   80,  '作废人',   0, 'zf_name', 1, 0, '', 0, 0, -1),
    ('单据查询主项', 21, 1, '作废日期', 150, '作废日期', 0, 'zfdate',  1, 0, '', 0, 0, -1);
