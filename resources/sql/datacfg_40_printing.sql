-- The default print style of expense claims: its file "ss_expense_y1.fr3" in the folder Print
-- is a copy of the template Print_bak/Sample_Expense_Y.fr3.
INSERT INTO pr_printcfg (printcfgid, stylename, DefaultName, MydefineName, remark, PrintFile,
                         curno, flag, defaultstyle)
VALUES (1, '默认报销单', '费用报销单', '费用报销单', '系统默认样式', 'ss_expense_y1.fr3', 1, 0, -1);

INSERT INTO xt_tablekey (tablename, maxkey) VALUES ('pr_printcfg', 1);
