// Storage of the parameter record: PARAM.db (table sysparam, connection
// "dbIn"), the saved camera identities of SN.db (connection "dbT"), the
// parameter-group index in sysadd.txt and the IO point names of name.txt.

#include "platform/Clock.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "startup/WizardParaRows.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTextCodec>
#include <QTextStream>

QString gaName[kIoNameCount];

const int kIoNameTextIds[3][8] = {
    {301, 302, 303, 304, 305, 306, 307, 304},
    {301, 302, 376, 377, 305, 378, 307, 304},
    {379, 380, 381, 382, 378, 306, 307, 304},
};

namespace {

const QString kGroupIndexFile = QStringLiteral("sysadd.txt");
const QString kFactoryParamFile = QStringLiteral("paraGroup/default/PARAM.db");
const QString kIoNameFile = QStringLiteral("name.txt");
constexpr int kGroupIndexParam = 307;
constexpr int kSerialCountParam = 117;

// A row whose read failed (the disk refused a read, SQLite could not get a
// page) is read again this many times in all, this long apart: one failed
// read is no reason to run on factory values.
constexpr int kRowReads = 3;
constexpr int kRowReadPauseMs = 200;

// Reads the rows of one store. Once a row stayed unreadable the start stops
// detection whatever the others give: they are read once each, so that a
// disk that refuses every read does not hold the start up for each row.
class RowReader {
public:
    RowReader(QSqlQuery& query, const char* store) : query_(query), store_(store) {}

    ParamRows::Lookup lookUp(const QString& name, QString* value)
    {
        for (int n = 1;; ++n) {
            const ParamRows::Lookup found = ParamRows::selectValue(query_, name, value);
            if (found != ParamRows::Lookup::Failed)
                return found;
            if (n >= tries_) {
                qCritical().noquote() << QStringLiteral("%1: the row '%2' could not be read (tries: %3)")
                                             .arg(QLatin1String(store_), name)
                                             .arg(n);
                tries_ = 1;
                return found;
            }
            Clock::instance().sleepMs(kRowReadPauseMs);
        }
    }

private:
    QSqlQuery& query_;
    const char* store_;
    int tries_ = kRowReads;
};

ViZiDorivoBase* mainWindow(const char* what)
{
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    if (!win)
        qCritical() << "parameters:" << what << "needs the main window's database connections";
    return win;
}

// Parameter 307 from sysadd.txt; a file that does not open is created with "0".
void loadGroupIndex(WizardPara& w)
{
    w.p(kGroupIndexParam) = 0;
    QFile f(kGroupIndexFile);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        int value = 0;
        in >> value;
        if (in.status() != QTextStream::Ok) {
            qWarning().noquote() << kGroupIndexFile << "holds no number; parameter group 0 is used";
            value = 0;
        }
        w.p(kGroupIndexParam) = value;
        return;
    }
    if (f.exists())
        qWarning().noquote() << kGroupIndexFile << "cannot be read; it is created anew with group 0";
    else
        qInfo().noquote() << kGroupIndexFile << "not found; it is created with group 0";
    SmallFile::write(kGroupIndexFile, QByteArrayLiteral("0"));
}

// The factory copy of PARAM.db, opened read-only on a connection of its own
// the first time a row is wanted from it, for one load.
class FactoryRows {
public:
    ~FactoryRows()
    {
        if (!opened_)
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    }

    // The row's text in the factory copy; false when it has none.
    bool text(const QString& name, QString* out)
    {
        if (!opened_ && !open())
            return false;
        QSqlQuery query(QSqlDatabase::database(kConnection, false));
        return ParamRows::selectValue(query, name, out) == ParamRows::Lookup::Found;
    }

private:
    bool open()
    {
        if (tried_)
            return false;
        tried_ = true;
        // The entry itself: a link, a FIFO or a device there is never
        // opened (SQLite would follow it, or wait on it).
        const QFileInfo factory(kFactoryParamFile);
        if (!factory.exists() && !factory.isSymLink()) {
            qCritical().noquote() << "the factory copy" << kFactoryParamFile << "is missing";
            return false;
        }
        if (factory.isSymLink() || !factory.isFile()) {
            qCritical().noquote() << "the factory copy" << kFactoryParamFile << "is no regular file; it is not read";
            return false;
        }
        // Read as shipped: no lock, and nothing looked for or made beside it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
        db.setDatabaseName(SqliteFile::readOnlyUri(kFactoryParamFile));
        opened_ = true;
        if (!db.open()) {
            qCritical().noquote() << "the factory copy" << kFactoryParamFile << "cannot be opened";
            return false;
        }
        return true;
    }

    const QString kConnection = QStringLiteral("paramFactory");
    bool tried_ = false;
    bool opened_ = false;
};

// A row whose stored text cannot be read is taken from the factory copy, so
// that no setting (an output's polarity above all) silently becomes 0.
void readRowOrFactory(WizardPara& w, const ParamRows::Row& row, const QString& text, FactoryRows& factory)
{
    const QString name = QLatin1String(row.name);
    if (ParamRows::parseRow(w, row, text))
        return;
    QString factoryText;
    if (factory.text(name, &factoryText) && ParamRows::parseRow(w, row, factoryText)) {
        qWarning().noquote() << QStringLiteral("sysparam row '%1' cannot be read; it is taken from the factory copy %2: %3")
                                    .arg(name, kFactoryParamFile, factoryText);
        ParamRows::loadNotes() << QStringLiteral("Parameter row %1 unreadable, factory values used").arg(name);
        return;
    }
    qCritical().noquote() << QStringLiteral("sysparam row '%1' cannot be read and the factory copy has no readable"
                                            " row for it; its unreadable numbers read as 0").arg(name);
    ParamRows::parseRow(w, row, text);
    ParamRows::loadNotes() << QStringLiteral("Parameter row %1 unreadable, no factory values: read as 0").arg(name);
}

// Reads the 21 rows; returns false when a row could not be read (a row
// missing that cannot be made is only logged: its parameters keep their
// defaults, as for any missing row).
bool loadRows(WizardPara& w, QSqlQuery& query)
{
    bool ok = true;
    FactoryRows factory;
    RowReader reader(query, "PARAM.db");
    for (const ParamRows::Row& row : ParamRows::loadOrder()) {
        const QString name = QLatin1String(row.name);
        QString text;
        switch (reader.lookUp(name, &text)) {
        case ParamRows::Lookup::Failed:
            ok = false;
            break;
        case ParamRows::Lookup::Found:
            if (row.isPassword())
                ParamRows::readPassword(w, text);
            else
                readRowOrFactory(w, row, text, factory);
            break;
        case ParamRows::Lookup::Missing:
            if (ParamRows::isCreatedWhenMissing(name)) {
                qWarning().noquote() << QStringLiteral("PARAM.db has no row '%1'; it is created for the next start").arg(name);
                ParamRows::insertRow(query, name, ParamRows::createdText(name));
            } else {
                qWarning().noquote() << QStringLiteral("PARAM.db has no row '%1'; its parameters keep their defaults"
                                                       " and the next save creates it").arg(name);
            }
            break;
        }
    }
    return ok;
}

void loadIoNames(int mode)
{
    for (int i = 0; i < 8; ++i)
        gaName[i].clear();
    QFile f(kIoNameFile);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        in.setCodec(QTextCodec::codecForName("UTF-8"));
        for (int i = 0; i < 8 && !in.atEnd(); ++i)
            gaName[i] = in.readLine();
        return;
    }
    const int m = (mode >= 0 && mode <= 2) ? mode : 0;
    for (int i = 0; i < 8; ++i)
        gaName[i] = gaLanStr[kIoNameTextIds[m][i]][gLan];
}

// gSerialNB and parameter 117 from SN.db; returns false when a row could not
// be read.
bool loadSerialNumbers(WizardPara& w, QSqlQuery& query)
{
    bool ok = true;
    w.p(kSerialCountParam) = 0;
    RowReader reader(query, "SN.db");
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("serialNB%1").arg(i);
        QString text;
        switch (reader.lookUp(name, &text)) {
        case ParamRows::Lookup::Failed:
            ok = false;
            break;
        case ParamRows::Lookup::Found: {
            // Counted in characters: a serial of multi-byte characters is
            // taken as long as it has 9 to 99 of them.
            const int characters = text.size();
            if (characters >= 9 && characters <= 99) {
                gSerialNB[i] = text;
                ++w.p(kSerialCountParam);
            }
            break;
        }
        case ParamRows::Lookup::Missing:
            qWarning().noquote() << QStringLiteral("SN.db has no row '%1'; it is created empty").arg(name);
            gSerialNB[i] = QStringLiteral("0");
            ParamRows::insertRow(query, name, QStringLiteral("0"));
            break;
        }
    }
    return ok;
}

} // namespace

bool WizardPara::SaveDatatoFile()
{
    ViZiDorivoBase* win = mainWindow("saving");
    if (!win)
        return false;
    return ParamRows::saveAll(*this, win->paramQuery);
}

bool WizardPara::LoadDatafromFile()
{
    ParamRows::loadNotes().clear();
    loadGroupIndex(*this);
    ViZiDorivoBase* win = mainWindow("loading");
    bool ok = win != nullptr;
    if (win)
        ok = loadRows(*this, win->paramQuery);
    ParamRows::repairLoaded(*this);
    applyDerivedFields(true);
    loadIoNames(p(170));
    if (win)
        ok = loadSerialNumbers(*this, win->serialQuery) && ok;
    return ok;
}

bool WizardPara::SaveAddFile()
{
    return SmallFile::write(kGroupIndexFile, QByteArray::number(p(kGroupIndexParam)) + '\n');
}

bool WizardPara::SaveChkDBItem(const QString& name)
{
    ViZiDorivoBase* win = mainWindow("checking a row");
    if (!win)
        return false;
    switch (ParamRows::selectValue(win->paramQuery, name, nullptr)) {
    case ParamRows::Lookup::Found:
        return true;
    case ParamRows::Lookup::Missing:
        return ParamRows::insertRow(win->paramQuery, name, QStringLiteral("0"));
    case ParamRows::Lookup::Failed:
        break;
    }
    return false;
}
