// The hardware information screen: the conf.txt parse table and the live
// camera count.

#include "settings/HardwareConfigurationWidget.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

using Lines = QList<QPair<QString, QString>>;

// Each case gets its own install folder and conf.txt. A line is split at its tabs into a name and
// a value: "A\t\t3" gives "A" with an empty value because only the first two parts count.
TEST(HardwareConfiguration, ParseTable)
{
    struct Case {
        const char* name;
        QByteArray file;
        Lines expected;
    };
    const Case cases[] = {
        {"heading and value", "Camera\nModel\tGV_200_A\n", {{"Camera", ""}, {"Model", "GV 200 A"}}},
        {"underscores in names", "Frame_rate\t30\n", {{"Frame rate", "30"}}},
        {"blank lines take no row", "\nA\t1\n\n\nB\t2\n", {{"A", "1"}, {"B", "2"}}},
        {"extra parts ignored, empty parts kept", "A\t\t3\nB\tx\ty\n", {{"A", ""}, {"B", "x"}}},
        {"duplicates kept in file order", "A\t1\nA\t2\n", {{"A", "1"}, {"A", "2"}}},
        {"Count", "Count\t9\n", {{"Count", "9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInstallDir dir;
        ASSERT_TRUE(dir.write(QStringLiteral("conf.txt"), c.file));
        // The stale entry is in none of the expected lists, so a loader that appended to the list
        // it is given would fail each case.
        Lines lines{{"stale", "x"}};
        HardwareConfigurationWidget::loadConfiguration(lines);
        EXPECT_EQ(lines, c.expected);
    }
    ScopedInstallDir none;
    Lines lines{{"stale", "x"}};
    HardwareConfigurationWidget::loadConfiguration(lines);
    EXPECT_TRUE(lines.isEmpty()) << "no file, no lines";
}

TEST(HardwareConfiguration, CountShowsTheCamerasAndZeroWithTheSimulatedCamera)
{
    fillTextTable();
    ScopedInstallDir dir;
    // The file says 1 while numCamera is 4, so the label can only pass by showing the live count.
    ASSERT_TRUE(dir.write(QStringLiteral("conf.txt"), "Cameras\nCount\t1\nModel\tX\n"));
    ScopedValue<int> cameras(numCamera, 4);
    ScopedValue<int> simulated(gisUseSimulateCamera, 0);
    HardwareConfigurationWidget screen(nullptr);
    ASSERT_NE(screen.countLabel(), nullptr);
    screen.show();
    EXPECT_EQ(screen.countLabel()->text(), QStringLiteral("4"));
    // In Qt a show() on a visible widget does nothing, so the screen is hidden first for the next
    // show() to bring up the new count.
    screen.hide();
    gisUseSimulateCamera = 1;
    screen.show();
    EXPECT_EQ(screen.countLabel()->text(), QStringLiteral("0"));
    // Three lines of the file with two labels each, the heading's empty value included.
    EXPECT_EQ(screen.findChildren<QLabel*>().size(), 6);

    ScopedInstallDir empty;
    HardwareConfigurationWidget bare(nullptr);
    // Without a Count line there is no count label, so users of countLabel() must expect null.
    EXPECT_EQ(bare.countLabel(), nullptr);
    EXPECT_TRUE(bare.findChildren<QLabel*>().isEmpty());
}

} // namespace
