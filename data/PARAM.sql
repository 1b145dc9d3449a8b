-- Factory parameter database: the 21 rows of the parameter record.
-- A standard machine (one mould, product and mould detection both on),
-- English screens, password protection off with an empty password.
CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);
INSERT INTO sysparam VALUES ('trigInDelay', '10 5 0 0 0 0 0 0');
INSERT INTO sysparam VALUES ('exposeTime', '30 30 30 30');
INSERT INTO sysparam VALUES ('sharp', '0 0 0 0');
INSERT INTO sysparam VALUES ('contrast', '50 50 50 50');
INSERT INTO sysparam VALUES ('adjustPlus', '32 32 32 32');
INSERT INTO sysparam VALUES ('numFailDetect', '0 0 0 0 0 0 0 0');
INSERT INTO sysparam VALUES ('numAllDetect', '70 70 70 70 70 70 70 70');
INSERT INTO sysparam VALUES ('isPswUsed', '0');
INSERT INTO sysparam VALUES ('password', '');
INSERT INTO sysparam VALUES ('system1', '0 1 0 0 0 0 0 50 0');
INSERT INTO sysparam VALUES ('system2', '0 10 3 100 5 5 0 0 0 0 0 0 1 0 8000 600 12 60');
INSERT INTO sysparam VALUES ('system3', '0 0 0 1 0 0 0 0 0 0 0');
INSERT INTO sysparam VALUES ('system4', '0 3 100');
INSERT INTO sysparam VALUES ('system5', '30 30 32 32 0 0 50 50 0 0 0 0 0');
INSERT INTO sysparam VALUES ('system6', '30 30 32 32 0 0 50 50 1 1 0 0 0');
INSERT INTO sysparam VALUES ('system7', '0 0 0 0 0 0 1 0 0 0 0 0 0 0 1 1 1 1 0 0');
INSERT INTO sysparam VALUES ('system8', '2 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0');
INSERT INTO sysparam VALUES ('system9', '0 1 -1 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0');
INSERT INTO sysparam VALUES ('system10', '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1');
INSERT INTO sysparam VALUES ('system11', '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1');
INSERT INTO sysparam VALUES ('system12', '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0');
