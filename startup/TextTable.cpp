/*
 * Loads the four-language texts into gaLanStr, in two ways that differ on entries already filled.
 * fillTextTable() wipes the table first, so it has to run before anything else adds texts;
 * addTextRows() leaves filled rows alone and can be repeated.
 */
#include "startup/TextTable.h"

#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/TextTableData.h"

#include <QDebug>

#include <vector>

void fillTextTable()
{
    fillTextTable(kTextTableRows, kTextTableRowCount);
    // Comes after the fill, which clears every entry and would wipe texts put in earlier.
    faceTexts::install();
}

void fillTextTable(const TextTableRow* rows, int count)
{
    for (auto& row : gaLanStr) {
        for (QString& entry : row)
            entry.clear();
    }
    std::vector<bool> seen(kTextRows, false);
    for (int i = 0; i < count; ++i) {
        const TextTableRow& r = rows[i];
        if (r.id < 0 || r.id >= kTextRows) {
            qCritical() << "text table: id" << r.id << "is outside 0 ..." << kTextRows - 1 << "- row skipped";
            continue;
        }
        if (seen[size_t(r.id)])
            qWarning() << "text table: id" << r.id << "is given twice; the later row holds";
        seen[size_t(r.id)] = true;
        // The order here fixes the language index: 0 zh, 1 en, 2 tw, 3 ja.
        const char* const columns[kLanguages] = {r.zh, r.en, r.tw, r.ja};
        for (int lan = 0; lan < kLanguages; ++lan)
            gaLanStr[r.id][lan] = columns[lan] ? QString::fromUtf8(columns[lan]) : QString();
    }
}

void addTextRows(const TextTableRow* rows, int count)
{
    for (int i = 0; i < count; ++i) {
        const TextTableRow& row = rows[i];
        QString* entry = gaLanStr[row.id];
        bool filled = false;
        for (int lan = 0; lan < kLanguages; ++lan)
            filled = filled || !entry[lan].isEmpty();
        // One filled column keeps the whole row out: an id holding only English gains no Japanese.
        if (filled)
            continue;
        const char* const columns[kLanguages] = {row.zh, row.en, row.tw, row.ja};
        for (int lan = 0; lan < kLanguages; ++lan)
            entry[lan] = QString::fromUtf8(columns[lan]);
    }
}
