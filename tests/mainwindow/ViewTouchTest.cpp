// A touch on a camera view of the started monitor: the menu bar comes up and
// stays for two more minutes; the region editor's polygon button closes the
// polygon being drawn on the shown view.

#include "tests/mainwindow/MainWindowTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/IndexButton.h"
#include "startup/Globals.h"

#include <QTimer>
#include <QtTest/QTest>

TEST_F(MainWindowTest, TouchOnAViewBringsUpTheMenuBar)
{
    ViZiDorivo* w = start();
    ASSERT_NE(w->cameraViews[0], nullptr);
    ASSERT_FALSE(w->menuBar->isVisibleTo(w));
    QTest::mousePress(w->cameraViews[0], Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_TRUE(w->menuBar->isVisibleTo(w));
    EXPECT_TRUE(w->menuBar->hideTimer->isActive());
    EXPECT_EQ(w->menuBar->hideTimer->interval(), 120000);
    QTest::mouseRelease(w->cameraViews[0], Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));

    // While regions are edited the bar stays as it is.
    w->menuBar->hide();
    w->showState = 3;
    QTest::mousePress(w->cameraViews[0], Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_FALSE(w->menuBar->isVisibleTo(w));
    w->showState = 0;
}

TEST_F(MainWindowTest, TouchNearTheFirstVertexClosesThePolygonThroughTheEditor)
{
    ViZiDorivo* w = start();
    CammerWidget* view = w->cameraViews[0];
    ASSERT_NE(view, nullptr);
    w->showState = 3;
    gSource = 0;
    w->drawMode = 2;
    // All views are in the grid: the first touch only enlarges the view.
    ASSERT_EQ(w->shownCamera, numCamera);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(w->shownCamera, 0);
    EXPECT_EQ(view->geometry(), QRect(0, 0, gShowW, gShowH));
    EXPECT_EQ(view->polyCount, 0);
    for (QPoint p : {QPoint(400, 400), QPoint(700, 400), QPoint(600, 650), QPoint(405, 396)}) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
    }
    EXPECT_EQ(view->regionEdit->roiCount[0], 1);
    EXPECT_EQ(view->regionEdit->polygons[0].count, 3);
    EXPECT_EQ(w->drawMode, 0);
    EXPECT_FALSE(w->freeHand);
    gSource = -1;
    w->showState = 0;
}
