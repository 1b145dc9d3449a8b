// The operation-record page of the settings screen: the day list (today,
// then the archived days newest first) and a read-only table of the chosen
// day's record lines.

#include "settings/WizardParaWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "platform/SqliteFile.h"
#include "startup/Globals.h"

#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>

namespace {

constexpr int kRecordPage = 5;
const int kColumnWidths[] = {120, 125, 1330};
const int kHeaderTexts[] = {288, 289, 290};

} // namespace

// Fills the list with today in row 0 and the archive below it, then loads today's lines before
// turning the page. When the page is already open it returns at once, which keeps the chosen day.
void WizardParaWidget::SlotToRecord()
{
    if (page_ == kRecordPage)
        return;
    dayList->clear();
    dayList->addItem(Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd")));
    const QStringList days = QDir(QStringLiteral("./RECORD"))
                                 .entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Dirs | QDir::Drives,
                                            QDir::Name);
    // The names come sorted upwards and are walked backwards, so the files a.db and b.db are
    // listed as b, a.
    for (auto it = days.crbegin(); it != days.crend(); ++it) {
        QString day = *it;
        if (day.endsWith(QLatin1String(".db")))
            day.chop(3);
        dayList->addItem(day);
    }
    // The row is set first, because UpdateRecord() goes by the current row.
    dayList->setCurrentRow(0);
    UpdateRecord(dayList->item(0));
    setCurrentPage(kRecordPage);
}

void WizardParaWidget::UpdateRecord(QListWidgetItem* item)
{
    // The old model goes before its connection is closed below, and an early return leaves the
    // table empty.
    delete recordModel;
    recordModel = nullptr;
    recordView->setModel(nullptr);

    QSqlDatabase db;
    // Row 0, or no row at all, reads today through the main window's connection. Other rows share
    // the connection "dbList"; the false keeps it from opening before its file is set.
    if (dayList->currentRow() <= 0) {
        ViZiDorivo* win = window();
        if (!win)
            return;
        db = win->recordDb;
    } else {
        if (!item)
            return;
        db = QSqlDatabase::database(QStringLiteral("dbList"), false);
        db.close();
        // An archived day that is gone meanwhile is not made again, empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
        db.setDatabaseName(SqliteFile::existingUri(
            QStringLiteral("%1/%2.db").arg(QDir(QStringLiteral("./RECORD")).absolutePath(), item->text())));
        if (!db.open())
            return;
    }
    recordModel = new QSqlTableModel(this, db);
    recordModel->setEditStrategy(QSqlTableModel::OnManualSubmit);
    recordModel->setTable(QStringLiteral("RECORD"));
    // The order must be set before select(), which runs the query.
    recordModel->setSort(0, Qt::DescendingOrder);
    recordModel->select();
    for (int c = 0; c < 3; ++c)
        recordModel->setHeaderData(c, Qt::Horizontal, tr_id(kHeaderTexts[c]));
    recordView->setModel(recordModel);
    recordView->verticalHeader()->hide();
    for (int c = 0; c < 3; ++c)
        recordView->setColumnWidth(c, kColumnWidths[c]);
}
