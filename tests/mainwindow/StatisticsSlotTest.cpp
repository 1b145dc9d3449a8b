// The main window's door to the statistics screen: open only while
// statistics are in use, and not past the face gate.

#include "tests/mainwindow/MainWindowTestSupport.h"

#include "mainwindow/MainWindowParts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"

TEST_F(MainWindowTest, StatisticsScreenOpensWhenInUseAndPastTheFaceGate)
{
    int shown = 0;
    MainWindowParts::installed().showStatisticsScreen = [&](ViZiDorivo*) { ++shown; };
    start();
    ASSERT_NE(gisUseStatistics, 0);

    window->SlotShowStatisticsWidget();
    EXPECT_EQ(shown, 1);

    {
        ScopedValue<int> off(gisUseStatistics, 0);
        window->SlotShowStatisticsWidget();
        EXPECT_EQ(shown, 1);
    }
    {
        // Face login configured, nobody verified yet.
        ScopedValue<int32_t> faceLogin(gpWPara->p(169), 1);
        ScopedValue<int> verified(gisFaceRecognize, 0);
        window->SlotShowStatisticsWidget();
        EXPECT_EQ(shown, 1);
        gisFaceRecognize = 1;
        window->SlotShowStatisticsWidget();
        EXPECT_EQ(shown, 2);
    }
}
