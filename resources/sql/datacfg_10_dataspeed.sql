-- The bill list pages through ss_sale in date order and leaves out one state: this index holds
-- the order and the state together, so that a page far down the list skips the rows before it
-- without reading them from the table.
CREATE INDEX IF NOT EXISTS ix_ss_sale_list ON ss_sale (billdate, saleid, billstate);
