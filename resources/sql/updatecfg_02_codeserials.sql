-- Version 4: the serial indexes of the numbered code columns (datacfg_11_codeserials.sql), for
-- data files made before them.
INSERT INTO detaildb (recid, versionno, flag, content) VALUES
    (1, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_ss_sale_codehead ON ss_sale (rtrim(billcode,''0123456789'') COLLATE NOCASE, length(billcode)-length(rtrim(billcode,''0123456789'')), substr(billcode,length(rtrim(billcode,''0123456789''))+1))'),
    (2, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_ss_sale_codetail ON ss_sale (length(billcode)-length(rtrim(billcode,''0123456789'')), substr(billcode,length(rtrim(billcode,''0123456789''))+1), length(billcode))'),
    (3, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_aa_goods_codehead ON aa_goods (rtrim(tablecode,''0123456789'') COLLATE NOCASE, length(tablecode)-length(rtrim(tablecode,''0123456789'')), substr(tablecode,length(rtrim(tablecode,''0123456789''))+1))'),
    (4, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_aa_goods_codetail ON aa_goods (length(tablecode)-length(rtrim(tablecode,''0123456789'')), substr(tablecode,length(rtrim(tablecode,''0123456789''))+1), length(tablecode))'),
    (5, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_aa_staff_codehead ON aa_staff (rtrim(tablecode,''0123456789'') COLLATE NOCASE, length(tablecode)-length(rtrim(tablecode,''0123456789'')), substr(tablecode,length(rtrim(tablecode,''0123456789''))+1))'),
    (6, 4, 0, 'CREATE INDEX IF NOT EXISTS ix_aa_staff_codetail ON aa_staff (length(tablecode)-length(rtrim(tablecode,''0123456789'')), substr(tablecode,length(rtrim(tablecode,''0123456789''))+1), length(tablecode))');
