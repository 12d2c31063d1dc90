-- The numbering rules read the greatest serial of a table's codes through two indexes of the
-- code column: by the code without its trailing digits (ignoring case), the number of those
-- digits and the digits; and by the number of digits, the digits and the code's length. Their
-- expressions are those of the numbering's statements (src/data/CodeSerials.cpp), word for word.
CREATE INDEX IF NOT EXISTS ix_ss_sale_codehead ON ss_sale (
    rtrim(billcode,'0123456789') COLLATE NOCASE,
    length(billcode)-length(rtrim(billcode,'0123456789')),
    substr(billcode,length(rtrim(billcode,'0123456789'))+1));
CREATE INDEX IF NOT EXISTS ix_ss_sale_codetail ON ss_sale (
    length(billcode)-length(rtrim(billcode,'0123456789')),
    substr(billcode,length(rtrim(billcode,'0123456789'))+1),
    length(billcode));
CREATE INDEX IF NOT EXISTS ix_aa_goods_codehead ON aa_goods (
    rtrim(tablecode,'0123456789') COLLATE NOCASE,
    length(tablecode)-length(rtrim(tablecode,'0123456789')),
    substr(tablecode,length(rtrim(tablecode,'0123456789'))+1));
CREATE INDEX IF NOT EXISTS ix_aa_goods_codetail ON aa_goods (
    length(tablecode)-length(rtrim(tablecode,'0123456789')),
    substr(tablecode,length(rtrim(tablecode,'0123456789'))+1),
    length(tablecode));
CREATE INDEX IF NOT EXISTS ix_aa_staff_codehead ON aa_staff (
    rtrim(tablecode,'0123456789') COLLATE NOCASE,
    length(tablecode)-length(rtrim(tablecode,'0123456789')),
    substr(tablecode,length(rtrim(tablecode,'0123456789'))+1));
CREATE INDEX IF NOT EXISTS ix_aa_staff_codetail ON aa_staff (
    length(tablecode)-length(rtrim(tablecode,'0123456789')),
    substr(tablecode,length(rtrim(tablecode,'0123456789'))+1),
    length(tablecode));

