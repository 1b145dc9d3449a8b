/*
 * Assigns the identities of the open views to camera numbers and stores the result in SN.db.
 * SaveSN rebuilds gSerialNB, writeRows saves it in one transaction, and the operation record is
 * written only after the commit. The slot table and the identity source are process-wide state
 * that must be set before a save that relies on them.
 */
#include "CameraCore/CameraSerialBinding.h"

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

constexpr int kNumbers = 8;
constexpr int kMaxSerialCharacters = 99;

// Only the pointer is kept, so the table must outlive its use here; later changes to its entries
// are seen by the next save.
const int* gSlotTable = nullptr;

std::function<QByteArray(int)>& viewIdentitySource()
{
    static std::function<QByteArray(int)> source;
    return source;
}

// At most 99 characters.
QString serialText(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    int length = qMin(text.size(), kMaxSerialCharacters);
    // If the 99th unit is the first half of a surrogate pair, its second half would be cut off, so
    // it is dropped too and 98 remain.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    text.truncate(length);
    return text;
}

bool writeRows()
{
    // The false keeps Qt from opening a closed connection, so that case is reported below.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbT"), false);
    if (!db.isValid() || !db.isOpen()) {
        qCritical() << "Save SN: SN.db is not open; the camera serial numbers are not saved";
        return false;
    }
    if (!db.transaction())
        qWarning() << "Save SN: no transaction on SN.db:" << db.lastError().text();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("update sysparam set value=? where name=?"))) {
        qCritical() << "Save SN: statement refused:" << q.lastError().text();
        db.rollback();
        return false;
    }
    for (int k = 0; k < kNumbers; ++k) {
        // Values are bound in the order of the question marks: value, then name here, but name,
        // then value in the insert.
        q.addBindValue(gSerialNB[k]);
        q.addBindValue(QStringLiteral("serialNB%1").arg(k));
        bool written = q.exec();
        if (written && q.numRowsAffected() == 0) {
            // A missing row is created, so that the binding is really kept.
            QSqlQuery insert(db);
            written = insert.prepare(QStringLiteral("insert into sysparam (name, value) values (?, ?)"));
            insert.addBindValue(QStringLiteral("serialNB%1").arg(k));
            insert.addBindValue(gSerialNB[k]);
            written = written && insert.exec();
            if (!written)
                q = insert;
        }
        if (!written) {
            qCritical() << "Save SN: row serialNB" << k << "not written:" << q.lastError().text()
                        << "; SN.db keeps its previous binding";
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        qCritical() << "Save SN: SN.db not written:" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

void SetCameraSlotTable(const int* table)
{
    gSlotTable = table;
}

void SetViewIdentitySource(std::function<QByteArray(int)> source)
{
    viewIdentitySource() = std::move(source);
}

void SaveSN(int clear)
{
    for (QString& entry : gSerialNB)
        entry = QStringLiteral("0");
    // Keeps the loops inside the eight entries: a numCamera of 12 gives 8, a negative one 0.
    const int views = qBound(0, numCamera, kNumbers);
    if (clear == 0) {
        const auto& source = viewIdentitySource();
        if (!source && views > 0)
            qCritical() << "Save SN: the camera views cannot be asked for their serial numbers";
        for (int i = 0; i < views && source; ++i) {
            // Numbers count from 0 here and from 1 in the record: a table starting 2, 0 puts view
            // 0 into serialNB2, shown as camera 3. If two views share a number, the later view's
            // identity stays.
            const int number = gSlotTable ? gSlotTable[i] : i;
            if (number < 0 || number >= kNumbers) {
                qCritical() << "Save SN: view" << i << "has the camera number" << number << "outside 1..8; not saved";
                continue;
            }
            gSerialNB[number] = serialText(source(i));
        }
    }
    // The record tells what SN.db holds: no lines when it was not written.
    if (!writeRows())
        return;
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    for (int k = 0; k < views; ++k) {
        const QString line = QStringLiteral("Save SN %1: %2").arg(QString::number(k + 1), gSerialNB[k]);
        if (win)
            win->InsertRecord(line);
        else
            qInfo().noquote() << line;
    }
}
