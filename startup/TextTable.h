#pragma once
// Fills the text table gaLanStr once at start-up: every entry is cleared, then
// each row of the text data sets its four columns (UTF-8 in the program,
// QString in the table). Rows the data does not name stay empty.

struct TextTableRow;

void fillTextTable();
void fillTextTable(const TextTableRow* rows, int count);
// Adds rows beyond the common table: each row fills its four columns unless
// some column of its id is filled already.
void addTextRows(const TextTableRow* rows, int count);
