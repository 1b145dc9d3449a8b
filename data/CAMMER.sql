-- Region tables of the factory parameter database, one per camera 0..7,
-- empty: the region store adds the rows "detect0".."detect7" on first load.
CREATE TABLE cammer0 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer1 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer2 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer3 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer4 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer5 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer6 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
CREATE TABLE cammer7 (name TEXT PRIMARY KEY NOT NULL, value TEXT);
