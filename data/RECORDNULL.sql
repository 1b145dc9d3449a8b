-- The empty operation record.
CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT);
