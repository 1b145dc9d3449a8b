/*
 * Translates between the parameter record and the text rows of table sysparam. One table of
 * positions drives both directions: formatRow turns record slots into text for saveAll, and
 * parseRow puts text back into the same slots. Negative codes in that table stand for places that
 * are not plain parameters, and readSlot and writeSlot resolve them. After the rows are read,
 * repairLoaded must run, because parsing checks that a number fits 32 bits but not that it suits
 * its parameter. The database functions share the caller's query, so they finish it before handing
 * it back on success.
 */
#include "startup/WizardParaRows.h"

#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <climits>
#include <cstdint>

namespace ParamRows {
namespace {

constexpr int R = kReserved;

std::vector<int> range(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Every row once, in save order.
std::vector<Row> makeRows()
{
    // A value's place in its row is its meaning in the database: moving, inserting or removing an
    // entry would make stored rows load into the wrong parameters. A reserved entry keeps the
    // later positions where they are.
    return {
        {"trigInDelay", range(56, 8)},
        {"exposeTime", range(0, 4)},
        {"sharp", range(16, 4)},
        {"contrast", range(24, 4)},
        {"adjustPlus", range(8, 4)},
        {"numFailDetect", {kMachineMode, 172, R, 174, R, 175, 176, 179}},
        {"numAllDetect", range(32, 8)},
        {"isPswUsed", {114}},
        {"password", {}},
        {"system1", {101, 116, 110, 112, 111, 173, 126, 120, R}},
        {"system2", {113, 118, 165, 119, 127, 128, 134, 136, 133, 141, 142, R,
                     kLanguage, 153, 154, 121, 122, 129}},
        {"system3", {135, 144, 123, 145, 146, 147, 148, 149, 124, 151, 150}},
        {"system4", {115, 131, 132}},
        {"system5", {4, 5, 12, 13, 20, 21, 28, 29, 138, 180, 139, 274, 140}},
        {"system6", {6, 7, 14, 15, 22, 23, 30, 31, 130, 152, 158, 143, 169}},
        {"system7", {161, 162, 163, 166, 92, 93, 94, 164, 95, 168, 155, 207, 156, R,
                     96, 97, 98, 99, 100, 177}},
        {"system8", concat({{208}, range(217, 8), range(225, 8), {137, 157, 159}})},
        {"system9", concat({range(209, 8), {R, 178}, range(40, 8), {308, 167}})},
        {"system10", concat({range(242, 8), range(250, 8), range(48, 4)})},
        {"system11", concat({range(275, 8), range(291, 8), range(52, 4)})},
        {"system12", concat({{160}, std::vector<int>(19, R)})},
    };
}

// Reserved positions share parameter 181, so on saving they repeat whatever it holds. The machine
// mode is taken from 171, the side that accepted settings write.
int32_t readSlot(const WizardPara& rec, int code)
{
    switch (code) {
    case kReserved: return rec.p(kScratchParam);
    case kLanguage: return gLan;
    case kMachineMode: return rec.p(171);
    default: return rec.p(code);
    }
}

// The mode goes into 170 and leaves 171 stale until repairLoaded copies it across. With several
// reserved positions in a row, the last one read stays in 181.
void writeSlot(WizardPara& rec, int code, int32_t value)
{
    switch (code) {
    case kReserved: rec.p(kScratchParam) = value; break;
    case kLanguage: gLan = value; break;
    case kMachineMode: rec.p(170) = value; break;
    default: rec.p(code) = value; break;
    }
}

// One number of a row text; false for text that is no number or does not fit
// 32 bits (values up to 0xFFFFFFFF wrap to the signed slot, as stored).
bool parseNumber(const QString& token, int32_t* out)
{
    bool ok = false;
    // Parsing in 64 bits leaves room for the unsigned range: 4294967295 passes the check below and
    // is stored as -1, while 4294967296 is refused.
    const qlonglong v = token.toLongLong(&ok, 0);
    if (!ok || v < qlonglong(INT32_MIN) || v > qlonglong(UINT32_MAX))
        return false;
    *out = int32_t(uint32_t(quint64(v)));
    return true;
}

bool fail(QSqlQuery& query, const char* what, const QString& name)
{
    // lastError() is read here, so callers must call this before they run another statement on the
    // same query. The constant false lets them return the result directly.
    qCritical().noquote() << QStringLiteral("sysparam: %1 of row '%2' failed: %3")
                                 .arg(QLatin1String(what), name, query.lastError().text());
    return false;
}

// True while the connection of `query` is inside a transaction (always for
// a driver other than SQLite's, which cannot be asked).
bool inTransaction(const QSqlQuery& query)
{
    const QVariant handle = query.driver() ? query.driver()->handle() : QVariant();
    // The type name is checked before the cast below, since another driver's handle would be a
    // different pointer type. Answering true makes the caller attempt a rollback.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return true;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    // SQLite switches autocommit off while a transaction is open, so 0 means inside one.
    return db == nullptr || sqlite3_get_autocommit(db) == 0;
}

} // namespace

QStringList& loadNotes()
{
    static QStringList notes;
    return notes;
}

const std::vector<Row>& saveOrder()
{
    static const std::vector<Row> rows = makeRows();
    return rows;
}

const std::vector<Row>& loadOrder()
{
    static const std::vector<Row> rows = [] {
        static const char* const names[] = {
            "trigInDelay", "exposeTime", "adjustPlus", "numFailDetect", "numAllDetect",
            "isPswUsed", "password", "system1", "system2", "system3", "system4",
            "sharp", "contrast", "system5", "system6", "system7", "system8",
            "system9", "system10", "system11", "system12"};
        std::vector<Row> v;
        // find() is dereferenced unchecked, so a name listed above must also exist in makeRows().
        // Renaming a row there means renaming it here as well.
        for (const char* n : names)
            v.push_back(*find(QLatin1String(n)));
        return v;
    }();
    return rows;
}

const Row* find(const QString& name)
{
    // The returned pointer stays valid because it points into the static vector, which is not
    // changed after it is built.
    for (const Row& r : saveOrder()) {
        if (name == QLatin1String(r.name))
            return &r;
    }
    return nullptr;
}

bool isCreatedWhenMissing(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^system(7|8|9|10|11|12)$"));
    return re.match(name).hasMatch();
}

QString createdText(const QString& name)
{
    QStringList v;
    // Twenty zeros match the position count of the rows that isCreatedWhenMissing() accepts;
    // system8, for example, has 1 + 8 + 8 + 3. A row created shorter would be reported as
    // incomplete on the next load.
    for (int i = 0; i < 20; ++i)
        v << QStringLiteral("0");
    if (name == QLatin1String("system7"))
        v[6] = QStringLiteral("1");  // the alarm output's polarity
    return v.join(QLatin1Char(' '));
}

QString formatRow(const WizardPara& rec, const Row& row)
{
    // The password row has no positions, so without this branch it would be saved as an empty
    // text.
    if (row.isPassword())
        return rec.passwordText();
    QStringList parts;
    for (int code : row.positions)
        parts << QString::number(readSlot(rec, code));
    return parts.join(QLatin1Char(' '));
}

bool parseRow(WizardPara& rec, const Row& row, const QString& text)
{
    if (text.size() > kMaxRowText) {
        qWarning().noquote() << QStringLiteral("sysparam row '%1' holds %2 characters (at most %3); it reads as 0")
                                    .arg(QLatin1String(row.name)).arg(text.size()).arg(kMaxRowText);
        for (int code : row.positions)
            writeSlot(rec, code, 0);
        return false;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = text.split(blanks, Qt::SkipEmptyParts);
    const int n = int(row.positions.size());
    bool clean = true;
    bool broken = false;
    // The loop runs over positions rather than tokens, so no slot keeps its earlier value. For the
    // four positions of exposeTime, the text "10 x 30" gives 10, 0, 0, 0: the 30 is dropped
    // because its place can no longer be relied on after the bad token.
    for (int i = 0; i < n; ++i) {
        int32_t value = 0;
        if (!broken && i < tokens.size() && !parseNumber(tokens[i], &value)) {
            qWarning().noquote() << QStringLiteral("sysparam row '%1': unreadable number '%2' at position %3;"
                                                   " it and the rest of the row read as 0")
                                        .arg(QLatin1String(row.name), tokens[i]).arg(i + 1);
            broken = true;
            clean = false;
        }
        writeSlot(rec, row.positions[size_t(i)], broken ? 0 : value);
    }
    // This is checked apart from unreadable numbers, so one row can log both warnings.
    if (tokens.size() < n) {
        qWarning().noquote() << QStringLiteral("sysparam row '%1' holds %2 of %3 numbers; the missing ones read as 0")
                                    .arg(QLatin1String(row.name)).arg(tokens.size()).arg(n);
        clean = false;
    } else if (tokens.size() > n) {
        // Numbers beyond the row's positions are ignored; the row itself reads.
        qWarning().noquote() << QStringLiteral("sysparam row '%1' holds %2 numbers; the %3 beyond %4 are ignored")
                                    .arg(QLatin1String(row.name)).arg(tokens.size()).arg(tokens.size() - n).arg(n);
    }
    return clean;
}

bool readPassword(WizardPara& rec, const QString& text)
{
    // A refused text leaves the record's password untouched; the test inside merely picks which
    // reason is logged.
    if (!rec.setPasswordText(text)) {
        if (text.contains(QChar(0)))
            qWarning().noquote() << "sysparam row 'password' holds a NUL character; the password is not taken";
        else
            qWarning().noquote() << QStringLiteral("sysparam row 'password' is %1 bytes long (at most %2); the password is not taken")
                                        .arg(text.toUtf8().size()).arg(WizardPara::kPasswordSize - 1);
        return false;
    }
    return true;
}

void repairLoaded(WizardPara& rec)
{
    // The old value is logged before it is overwritten, as it is lost afterwards.
    auto replace = [&rec](int n, int32_t to) {
        qWarning().noquote() << QStringLiteral("parameter %1: stored value %2 is out of range, set to %3")
                                    .arg(n).arg(rec.p(n)).arg(to);
        rec.p(n) = to;
    };
    // Compared as unsigned, a negative value counts as very large, so one upper limit covers both
    // ends: -5 in a 0..10000 parameter is replaced.
    auto above = [&](int n, uint32_t max, int32_t to) {
        if (uint32_t(rec.p(n)) > max)
            replace(n, to);
    };
    auto outside = [&](int n, uint32_t lo, uint32_t hi, int32_t to) {
        const uint32_t v = uint32_t(rec.p(n));
        if (v < lo || v > hi)
            replace(n, to);
    };

    for (int c = 0; c < 8; ++c) {
        above(0 + c, 10000, 30);   // exposure
        above(8 + c, 10000, 32);   // gain
        above(16 + c, 10000, 0);   // sharpness
        above(24 + c, 10000, 50);  // contrast
        above(32 + c, 10000, 70);  // gamma
        above(48 + c, 2, 1);       // temperature range
    }
    outside(208, 2, 8, 2);
    above(170, 2, 0);
    // Copied after the mode's own repair, so that 171 does not receive an invalid mode that the
    // next save would write back.
    rec.p(171) = rec.p(170);
    above(173, 10000, 0);
    above(126, 10000, 0);
    outside(131, 1, 100, 3);
    outside(132, 1, 100000, 100);
    outside(118, 1, 100, 10);
    above(119, 10000, 0);
    above(120, 10000, 0);
    above(127, 10000, 0);
    above(128, 10000, 0);
    // Tested by hand because -1 is permitted here and the unsigned helpers would treat it as too
    // large.
    if (rec.p(112) != 0 && rec.p(112) != -1)
        replace(112, -1);
    above(180, 180, 0);
    above(124, 10000, 0);
    above(123, 4, 0);
    outside(154, 1, 8000, 8000);
    // Zero is accepted although it lies below the range: 0 stays, 20 becomes 600 and 30 stays.
    if (rec.p(121) != 0)
        outside(121, 30, 9999, 600);
    above(122, 100, 12);
    above(129, 100000000, 60);
    if (uint32_t(gLan) > 3) {
        qWarning().noquote() << QStringLiteral("language: stored value %1 is out of range, set to 0").arg(gLan);
        gLan = 0;
    }
    above(161, 100, 0);
    outside(165, 1, 100, 3);
    // Parameter 181, the scratch slot of the reserved positions, has no range.

    bool anyAlgorithm = false;
    // At least one of these six must be nonzero after loading; parameter 145 is set when they are
    // all zero.
    for (int n : {145, 146, 175, 176, 179, 177})
        anyAlgorithm = anyAlgorithm || rec.p(n) != 0;
    if (!anyAlgorithm) {
        qWarning() << "parameters: no inspection algorithm enabled, the defect detection (145) is switched on";
        rec.p(145) = 1;
    }
}

Lookup selectValue(QSqlQuery& query, const QString& name, QString* value)
{
    if (!query.prepare(QStringLiteral("select value from sysparam where name = ?"))) {
        fail(query, "select", name);
        return Lookup::Failed;
    }
    query.addBindValue(name);
    if (!query.exec()) {
        fail(query, "select", name);
        return Lookup::Failed;
    }
    // next() returns false both at the end of the result and on an error, so lastError() has to
    // tell Missing from Failed. Callers create a row on Missing, which a failed read must not
    // trigger.
    const bool found = query.next();
    // A step that failed (a read the disk refused) is no missing row.
    if (!found && query.lastError().isValid()) {
        fail(query, "select", name);
        query.finish();
        return Lookup::Failed;
    }
    // The output is written only for a found row; passing null makes this a plain check for
    // existence.
    if (found && value)
        *value = query.value(0).toString();
    // Ends the select so that it does not hold its read open while the shared query waits for its
    // next use.
    query.finish();
    return found ? Lookup::Found : Lookup::Missing;
}

bool insertRow(QSqlQuery& query, const QString& name, const QString& value)
{
    if (!query.prepare(QStringLiteral("insert into sysparam (name, value) values (?, ?)")))
        return fail(query, "insert", name);
    query.addBindValue(name);
    query.addBindValue(value);
    if (!query.exec())
        return fail(query, "insert", name);
    query.finish();
    return true;
}

bool saveAll(const WizardPara& rec, QSqlQuery& query, const std::function<void(int)>& afterRow)
{
    // An immediate transaction takes SQLite's write lock at once, so a database locked by another
    // writer fails here, before a row has been touched.
    if (!query.exec(QStringLiteral("begin immediate")))
        return fail(query, "begin of the save", QStringLiteral("*"));

    // Returns false on each path, so a failing step can end the save with it. The open statement
    // is finished first, since it could stand in the way of the rollback.
    auto rollback = [&query]() {
        query.finish();
        // SQLite ends the transaction itself on some errors (a full disk among
        // them): then nothing is left to roll back, and nothing was kept.
        if (!inTransaction(query)) {
            qWarning().noquote() << "sysparam: the database undid the save itself; the stored parameters are unchanged";
            return false;
        }
        if (!query.exec(QStringLiteral("rollback")))
            qCritical().noquote() << "sysparam: rollback failed:" << query.lastError().text();
        return false;
    };

    const std::vector<Row>& rows = saveOrder();
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString name = QLatin1String(rows[i].name);
        const QString text = formatRow(rec, rows[i]);
        if (!query.prepare(QStringLiteral("update sysparam set value = ? where name = ?"))) {
            // The error is logged before the rollback, which reuses this query and would replace
            // its error text.
            fail(query, "update", name);
            return rollback();
        }
        query.addBindValue(text);
        query.addBindValue(name);
        if (!query.exec()) {
            fail(query, "update", name);
            return rollback();
        }
        // SQLite counts the rows an update matches even when the value stays the same, so 0 means
        // that the name is absent. The insert runs in the same transaction and is undone with the
        // rest if a later row fails.
        if (query.numRowsAffected() == 0) {
            qWarning().noquote() << QStringLiteral("sysparam: row '%1' was missing and is created").arg(name);
            if (!insertRow(query, name, text))
                return rollback();
        }
        query.finish();
        // Runs while the transaction is still open, so the row just reported can still be rolled
        // back.
        if (afterRow)
            afterRow(int(i));
    }
    // A refused commit can leave the transaction open, and the connection would then reject the
    // next begin; hence the rollback here too.
    if (!query.exec(QStringLiteral("commit"))) {
        fail(query, "commit of the save", QStringLiteral("*"));
        return rollback();
    }
    return true;
}

} // namespace ParamRows
