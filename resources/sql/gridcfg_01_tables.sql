CREATE TABLE xt_gridcfg (gridcfgid INTEGER PRIMARY KEY);
