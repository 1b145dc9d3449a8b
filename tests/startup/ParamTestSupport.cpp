/*
 * Gives the parameter tests a database pair, direct row access and a record of Qt messages. The
 * fixture writes default PARAM.db and SN.db files, opens them as "dbIn" and "dbT" and hands
 * queries on both to a ViZiDorivoBase. readRows and execOn go round these connections by using a
 * short-lived one named "verify", so they see what is in the file. MessageCapture swaps the
 * process-wide Qt message handler, and its messages sit in one shared list under a lock.
 */
#include "tests/startup/ParamTestSupport.h"

#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>


namespace {

QMutex gCaptureLock;
QStringList* gCaptured = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gCaptureLock);
    // QtInfoMsg has a higher enum value than QtFatalMsg, so the two quiet types are excluded by
    // name and not by a severity comparison.
    if (gCaptured && type != QtDebugMsg && type != QtInfoMsg)
        gCaptured->append(msg);
}

QStringList gCaptureStore;

} // namespace

QMap<QString, QString> readRows(const QString& dbFile)
{
    QMap<QString, QString> rows;
    {
        // The inner block destroys the query and the handle before removeDatabase, which otherwise
        // warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verify"));
        db.setDatabaseName(dbFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // A failed open or select gives an empty map, the same as an empty table.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select name, value from sysparam"))) {
                while (q.next())
                    rows.insert(q.value(0).toString(), q.value(1).toString());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("verify"));
    return rows;
}

bool execOn(const QString& dbFile, const QString& sql, const QVariantList& binds)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verify"));
        db.setDatabaseName(dbFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.prepare(sql);
            for (const QVariant& v : binds)
                q.addBindValue(v);
            // A statement that failed to prepare is not executed; either failure is reported to
            // the test.
            ok = ok && q.exec();
            if (!ok)
                ADD_FAILURE() << "statement failed: " << sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("verify"));
    return ok;
}

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&gCaptureLock);
    // The store is shared, so a second capture started while one is alive would empty the first
    // one's list.
    gCaptureStore.clear();
    gCaptured = &gCaptureStore;
    previous_ = qInstallMessageHandler(capture);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&gCaptureLock);
    gCaptured = nullptr;
}

QStringList MessageCapture::warnings() const
{
    QMutexLocker lock(&gCaptureLock);
    return gCaptureStore;
}

bool MessageCapture::contains(const QString& fragment) const
{
    for (const QString& m : warnings()) {
        if (m.contains(fragment))
            return true;
    }
    return false;
}

void ParamDbTest::SetUp()
{
    // These globals outlive a test, so each one starts from cleared values.
    gLan = 0;
    gDNum = 0;
    for (QString& s : gSerialNB)
        s.clear();
    for (QString& s : gaName)
        s.clear();
    ASSERT_TRUE(DefaultDatabases::writeParamDb(param()));
    ASSERT_TRUE(DefaultDatabases::writeSnDb(sn()));
    openConnections();
}

void ParamDbTest::TearDown()
{
    closeConnections();
}

void ParamDbTest::openConnections(const QString& paramOptions)
{
    QSqlDatabase in = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    in.setDatabaseName(param());
    // Extra options follow a semicolon, the separator Qt expects between connect options.
    in.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000") +
                         (paramOptions.isEmpty() ? QString() : QLatin1Char(';') + paramOptions));
    ASSERT_TRUE(in.open()) << in.lastError().text().toStdString();
    QSqlDatabase t = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbT"));
    t.setDatabaseName(sn());
    t.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    ASSERT_TRUE(t.open()) << t.lastError().text().toStdString();
    win = std::make_unique<ViZiDorivoBase>();
    win->paramQuery = QSqlQuery(in);
    win->serialQuery = QSqlQuery(t);
}

void ParamDbTest::closeConnections()
{
    // The window's queries hold on to both connections, so it goes before they are removed.
    win.reset();
    for (const char* name : {"dbIn", "dbT"}) {
        {
            // The false argument keeps Qt from opening a closed connection just to close it.
            QSqlDatabase db = QSqlDatabase::database(QLatin1String(name), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(name));
    }
}

void ParamDbTest::setRow(const QString& name, const QString& value, const QString& db)
{
    const QString file = db.isEmpty() ? param() : db;
    // Deleting first leaves one row of that name whether or not it existed before.
    ASSERT_TRUE(execOn(file, QStringLiteral("delete from sysparam where name = ?"), {name}));
    ASSERT_TRUE(execOn(file, QStringLiteral("insert into sysparam (name, value) values (?, ?)"), {name, value}));
}

void ParamDbTest::deleteRow(const QString& name, const QString& db)
{
    ASSERT_TRUE(execOn(db.isEmpty() ? param() : db, QStringLiteral("delete from sysparam where name = ?"), {name}));
}

WizardPara ParamDbTest::loaded(bool* ok)
{
    // The record is returned even when loading fails; only `ok` tells the two apart.
    WizardPara w;
    const bool r = w.LoadDatafromFile();
    if (ok)
        *ok = r;
    return w;
}
