/*
 * Builds repeatable parameter records for the storage tests. sampleRecord walks the row layout
 * that ParamRows gives and fills the stored fields through valueFor, and rowTextsOf formats a
 * record by the same layout, so tests can compare it with rows read from a database.
 */
#include "tests/startup/ParamTestRecords.h"

#include "startup/Globals.h"
#include "startup/WizardParaRows.h"

#include <climits>

namespace {

int valueFor(int n, int seed)
{
    switch (n) {
    case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
        return (n + seed) % 3;
    case 208: return 2 + (seed % 7);
    case 112: return seed % 2 ? -1 : 0;
    // The remainder binds before the addition: seed 1 gives 30 + 97 = 127, and seed 3 gives 0.
    case 121: return seed % 3 ? 30 + seed * 97 % 9970 : 0;
    case 123: return seed % 5;
    case 172: return seed % 4;
    case 151: return seed % 2 ? INT_MIN : INT_MAX;  // stored only, never repaired
    case 158: return -seed * 1000003;
    case 209: return -1;
    case 275: return -40 - seed;
    default: return 1 + (n * 7 + seed * 13) % 50;
    }
}

} // namespace

WizardPara sampleRecord(int seed, int mode)
{
    WizardPara rec;
    for (const ParamRows::Row& row : ParamRows::saveOrder()) {
        for (int code : row.positions) {
            // Negative codes name no field, so they must not reach p().
            if (code >= 0)
                rec.p(code) = valueFor(code, seed);
        }
    }
    rec.p(ParamRows::kScratchParam) = 1000 + seed;
    rec.p(170) = mode;
    rec.p(171) = mode;
    gLan = seed % 4;
    rec.setPasswordText(QStringLiteral("pw%1").arg(seed));
    rec.applyDerivedFields(true);
    return rec;
}

QMap<QString, QString> rowTextsOf(const WizardPara& rec)
{
    QMap<QString, QString> rows;
    for (const ParamRows::Row& row : ParamRows::saveOrder())
        rows.insert(QLatin1String(row.name), ParamRows::formatRow(rec, row));
    return rows;
}

