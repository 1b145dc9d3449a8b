#pragma once
// The 21 rows of table sysparam that hold the parameter record: which
// parameter sits at which position of which row, the value text of a row and
// its reading back, the repairs of loaded values, and the transactional save.
// WizardPara's storage methods are built on these; the pieces are public so
// that tests and tools can reach them without a main window.

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class WizardPara;

namespace ParamRows {

// A position of a row names a parameter N >= 0 or one of these.
constexpr int kReserved = -1;     // written from and read into parameter 181
constexpr int kLanguage = -2;     // the global gLan
constexpr int kMachineMode = -3;  // written from parameter 171, read into 170
constexpr int kScratchParam = 181;

struct Row {
    const char* name;
    std::vector<int> positions;  // empty for the password row
    bool isPassword() const { return positions.empty(); }
};

// The rows in the order in which they are saved, and in which they are loaded.
const std::vector<Row>& saveOrder();
const std::vector<Row>& loadOrder();
const Row* find(const QString& name);

// Rows created by loading when they are missing, and the text they get.
bool isCreatedWhenMissing(const QString& name);
QString createdText(const QString& name);

// Value text of a row: decimal numbers separated by single blanks; the
// password row holds the password text (UTF-8 in the record).
QString formatRow(const WizardPara& rec, const Row& row);

// Reads a row's text into the record (and gLan). Numbers are separated by
// white space; "0x" reads hexadecimal, a leading "0" octal. An unreadable
// number, and every number after it, reads as 0, as do missing numbers and
// a text longer than kMaxRowText; surplus numbers are ignored. Each of these
// is logged. Returns false when the row could not be read: a number missing or
// unreadable, or the text too long. The password row is read by readPassword().
constexpr int kMaxRowText = 4096;
bool parseRow(WizardPara& rec, const Row& row, const QString& text);

// What the last load of the record took from the factory copy of PARAM.db
// ("./paraGroup/default/PARAM.db") or could not read at all, one text per
// row, for the operation record and the operator's warning.
QStringList& loadNotes();

// The password row: taken when its UTF-8 form is shorter than 100 bytes,
// otherwise the password keeps its value (logged). Returns whether taken.
bool readPassword(WizardPara& rec, const QString& text);

// Repairs of loaded values (ranges tested as unsigned 32-bit numbers), each
// repair logged. Sets parameter 171 = parameter 170 and gLan into 0..3.
void repairLoaded(WizardPara& rec);

// Writes all 21 rows in one transaction on `query`'s connection: each row is
// updated with bound values and inserted when the update finds no row. Any
// failure rolls the whole save back, is logged and returns false. `afterRow`,
// when set, runs after each row with the row's index in saveOrder().
bool saveAll(const WizardPara& rec, QSqlQuery& query,
             const std::function<void(int)>& afterRow = {});

// Single statements with bound values on `query`.
enum class Lookup { Found, Missing, Failed };
Lookup selectValue(QSqlQuery& query, const QString& name, QString* value);
bool insertRow(QSqlQuery& query, const QString& name, const QString& value);

} // namespace ParamRows
