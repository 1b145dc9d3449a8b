#pragma once
// The data of the text table, one row per text id: simplified Chinese,
// English, traditional Chinese, Japanese. nullptr (or "") leaves a column empty.

struct TextTableRow {
    int id;
    const char* zh;
    const char* en;
    const char* tw;
    const char* ja;
};

extern const TextTableRow kTextTableRows[];
extern const int kTextTableRowCount;
