-- Default layout of the item list "项目目录主项". The item editor's field labels take their
-- captions from the same rows (d_colcaption is the label text without its colon).
INSERT INTO xt_gridcfg (gridname, m_colno, m_showflag, m_colcaption, m_colwidth, d_colcaption,
                        d_colproperties, s_truecolname, d_readonly, d_decimalplaces,
                        d_coldisplayformat) VALUES
  ('项目目录主项', 1, 1, '项目编号', 100, '项目编号', 0, 'tablecode', 1, 0, ''),
  ('项目目录主项', 2, 1, '项目名称', 160, '项目名称', 0, 'name', 1, 0, ''),
  ('项目目录主项', 3, 1, '助记码', 90, '助记码', 0, 'namecode', 1, 0, ''),
  ('项目目录主项', 4, 1, '类别', 100, '类别', 0, 'by_goodstype', 1, 0, ''),
  ('项目目录主项', 5, 1, '单位', 60, '单位', 0, 'unit_name', 1, 0, ''),
  ('项目目录主项', 6, 1, '单价', 90, '单价', 4, 'price', 1, 2, '#.##########'),
  ('项目目录主项', 7, 1, '自定义1', 90, '自定义1', 0, 'suserdef1', 1, 0, ''),
  ('项目目录主项', 8, 1, '自定义2', 90, '自定义2', 0, 'suserdef2', 1, 0, ''),
  ('项目目录主项', 9, 1, '自定义3', 90, '自定义3', 0, 'suserdef3', 1, 0, ''),
  ('项目目录主项', 10, 1, '自定义4', 90, '自定义4', 0, 'suserdef4', 1, 0, ''),
  ('项目目录主项', 11, 1, '自定义5', 90, '自定义5', 0, 'suserdef5', 1, 0, ''),
  ('项目目录主项', 12, 1, '自定义6', 90, '自定义6', 0, 'suserdef6', 1, 0, ''),
  ('项目目录主项', 13, 1, '备注', 160, '备注', 0, 'remark', 1, 0, ''),
  ('项目目录主项', 14, 1, '停用标志', 70, '停用标志', 2, 'useflag', 1, 0, ''),
  ('项目目录主项', 15, 1, '建档日期', 90, '建档日期', 6, 'startdate', 1, 0, ''),
  ('项目目录主项', 16, 1, '更新时间', 140, '更新时间', 0, 'updatetime', 1, 0, ''),
  ('项目目录主项', 17, 1, '更新人', 80, '更新人', 0, 'updateop', 1, 0, '');
