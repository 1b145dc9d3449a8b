// The help screen: paging with wrap-around in both directions, the alarm
// page, the page limit, and screens with no or few pages.

#include "settings/HelpWidget.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Runs the help screen on small page images written into a scratch install folder, and follows it
// through the global page number gHelpC. The language picks the folder the pages come from, so it
// is set before a screen is constructed. The page number outlives each screen, which is why the
// tests set it or rely on its last value.
class HelpWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { fillTextTable(); }
    void writePages(const QString& folder, int n)
    {
        QDir().mkpath(folder);
        for (int i = 0; i < n; ++i) {
            QImage page(40, 30, QImage::Format_RGB32);
            page.fill(QColor(i, 0, 0));
            // Two padded digits keep the names in page order, page09 before page10.
            page.save(QStringLiteral("%1/page%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
        }
    }
    ScopedInstallDir dir;
    ScopedValue<int> page_{gHelpC, 0};
    ScopedValue<int> lan_{gLan, 1};
    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
};

TEST_F(HelpWidgetTest, PagingWrapsBothWaysAndTheAlarmPageStaysInside)
{
    struct Case {
        int files;
        int pages;
        int alarmPage;
    };
    // The alarm page is page 6, or the last page when there are fewer: 3 pages give 2, 8 give 6.
    // Of 52 files only 50 become pages.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{3, 3, 2}, Case{8, 8, 6}, Case{52, 50, 6}}) {
        SCOPED_TRACE(c.files);
        // The cases share one install folder, so the pages of the case before are removed first.
        QDir(QStringLiteral("help-en")).removeRecursively();
        writePages(QStringLiteral("help-en"), c.files);
        HelpWidget help(nullptr);
        ASSERT_EQ(help.pageCount(), c.pages);
        // The case before left gHelpC on its alarm page.
        gHelpC = 0;
        help.SlotLast();
        EXPECT_EQ(gHelpC, std::max(c.pages - 1, 0)) << "back from page 0 goes to the last page";
        help.SlotNext();
        EXPECT_EQ(gHelpC, 0) << "forward from the last page wraps to page 0";
        help.SlotAlarm();
        EXPECT_EQ(gHelpC, c.alarmPage);
        help.resize(200, 100);
        help.grab(); // paints without touching a page that is not there
    }
}

TEST_F(HelpWidgetTest, ChineseReadsItsOwnFolderAndClosingKeepsThePage)
{
    writePages(QStringLiteral("help"), 2);
    writePages(QStringLiteral("help-en"), 9);
    {
        // Language 0 holds for this block only; the next screen is built in language 1 again.
        ScopedValue<int> chinese(gLan, 0);
        EXPECT_EQ(HelpWidget(nullptr).pageCount(), 2);
    }
    HelpWidget help(nullptr);
    EXPECT_EQ(help.pageCount(), 9);
    help.show();
    help.SlotAlarm();
    help.SlotReturn();
    EXPECT_FALSE(help.isVisible());
    help.show();
    EXPECT_EQ(gHelpC, 6);
}

} // namespace
