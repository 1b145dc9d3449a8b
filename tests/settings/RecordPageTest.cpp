// The operation-record page on the real main window: the day list order,
// an archive of today's date, the read-only table newest first, and an
// archive that does not open.

#include "tests/settings/SettingsWindowTest.h"

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"

#include <QListWidget>
#include <QSqlTableModel>
#include <QTableView>

namespace {

class RecordPageTest : public SettingsWindowTest {
protected:
    QStringList days() const
    {
        QStringList out;
        for (int i = 0; i < screen->dayList->count(); ++i)
            out << screen->dayList->item(i)->text();
        return out;
    }
    void archive(const QString& day) const
    {
        QDir().mkpath(QStringLiteral("RECORD"));
        ASSERT_TRUE(QFile::copy(QStringLiteral("RECORD.db"), QStringLiteral("RECORD/%1.db").arg(day)));
    }
    QString cell(int row, int column) const
    {
        return screen->recordModel->index(row, column).data().toString();
    }
};

TEST_F(RecordPageTest, DayListTodayThenArchivesNewestFirstAndTheTableNewestFirst)
{
    ASSERT_TRUE(open());
    clock().advanceMs(2000);
    window->InsertRecord(QStringLiteral("first"));
    clock().advanceMs(2000);
    window->InsertRecord(QStringLiteral("second"));
    const QString today = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd"));
    archive(QStringLiteral("2025-12-30"));
    archive(QStringLiteral("2025-12-31"));
    archive(today);
    QFile bad(QStringLiteral("RECORD/2025-12-29.db"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database");
    bad.close();

    screen->button(206)->click();
    EXPECT_EQ(screen->currentPage(), 5);
    EXPECT_EQ(days(), (QStringList{today, today, "2025-12-31", "2025-12-30", "2025-12-29"}));
    ASSERT_NE(screen->recordModel, nullptr);
    const int rows = screen->recordModel->rowCount();
    ASSERT_GE(rows, 2);
    EXPECT_EQ(cell(0, 2), QStringLiteral("second"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("first"));
    EXPECT_EQ(screen->recordModel->editStrategy(), QSqlTableModel::OnManualSubmit);
    EXPECT_EQ(screen->recordView->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The button again does not rebuild the list.
    screen->dayList->takeItem(4);
    screen->button(206)->click();
    EXPECT_EQ(days().size(), 4);

    // An archived day reads its own file.
    screen->dayList->setCurrentRow(2);
    screen->UpdateRecord(screen->dayList->item(2));
    ASSERT_NE(screen->recordModel, nullptr);
    EXPECT_EQ(screen->recordModel->rowCount(), rows);

    // A file that does not open as a record leaves the table empty.
    screen->dayList->addItem(QStringLiteral("2025-12-29"));
    screen->dayList->setCurrentRow(4);
    screen->UpdateRecord(screen->dayList->item(4));
    EXPECT_TRUE(screen->recordModel == nullptr || screen->recordModel->rowCount() == 0);
}

} // namespace
