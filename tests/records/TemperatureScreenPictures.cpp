// Pictures of the temperature chart screen with a day of readings, one per
// language, written to screens/ of the build folder for a look by eye; the
// screen fills the machine's 1920 x 1080 screen without cutting anything off.

#include "records/Chart.h"
#include "records/ChartView.h"
#include "records/TemperatureChartWidget.h"
#include "records/TemperatureFeed.h"
#include "startup/DeviceHelpers.h"
#include "startup/SharedPictures.h"
#include "tests/records/TemperatureTestSupport.h"
#include "tools/DemoPictures.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QtCharts/QLineSeries>

#include <cmath>

namespace {

const char* const kLangName[4] = {"zh", "en", "tw", "ja"};

} // namespace

TEST_F(TemperatureTest, ScreenWithADayOfReadingsInEveryLanguage)
{
    ASSERT_TRUE(DemoPictures::writeAll(dir->file(QStringLiteral("images"))));
    SharedPictures::load(dir->file(QStringLiteral("images/")));
    ScopedValue<int> w(gShowW, 1920), h(gShowH, 1080);
    params.p(48) = 1;

    // Two archived days, and the current day from midnight to 20:00 with a
    // reading of each temperature region every minute.
    for (const QString& day : {QStringLiteral("2026-03-12"), QStringLiteral("2026-03-13")})
        TemperatureChartData::get()->moveDataBase(day);
    clock().setWallTime(QDateTime(kDay, QTime(0, 0)));
    const qint64 end = QDateTime(kDay, QTime(20, 0)).toMSecsSinceEpoch();
    while (nowMs() < end) {
        const double hours = double(nowMs() - QDateTime(kDay, QTime(0, 0)).toMSecsSinceEpoch()) / 3.6e6;
        for (int r = 0; r < 2; ++r) {
            const double t = 60 + 25 * std::sin(hours / 3) + 4 * std::sin(hours * 7) + 10 * r;
            TemperatureFeed::reading(0, funcNumberToQString(0, r), QPointF(double(nowMs()), t));
        }
        clock().advanceMs(60000);
    }
    const QString folder = QStringLiteral(SCREEN_PICTURES);
    ASSERT_TRUE(QDir().mkpath(folder));

    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(kLangName[lang]);
        gLan = lang;
        delete TemperatureChartWidget::instance;
        TemperatureChartWidget::instance = nullptr;
        QWidget window;
        window.resize(1920, 1080);
        TemperatureChartWidget::open(&window);
        TemperatureChartWidget& screen = *TemperatureChartWidget::instance;
        screen.spanSelector->setCurrentIndex(5);
        window.show();
        QApplication::processEvents();

        // Everything lies within the screen.
        for (QWidget* child : screen.findChildren<QWidget*>()) {
            if (!child->isVisibleTo(&screen) || child->isWindow())
                continue;
            const QRect r(child->mapTo(&screen, QPoint(0, 0)), child->size());
            EXPECT_TRUE(screen.rect().contains(r)) << child->metaObject()->className() << " at "
                                                   << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        }
        EXPECT_EQ(screen.dayList->count(), 3);
        EXPECT_EQ(screen.charts[0]->shownSeries()->count(), 20 * 60);

        // The read-out over the line.
        auto* view = static_cast<ChartView*>(screen.chartStack->currentWidget());
        const QPointF at = screen.charts[0]->mapToPosition(screen.charts[0]->shownSeries()->at(600));
        QMouseEvent move(QEvent::MouseMove, at.toPoint(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QApplication::processEvents();

        const QString file = QDir(folder).filePath(QStringLiteral("temperature_chart_%1.png").arg(kLangName[lang]));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
        delete TemperatureChartWidget::instance; // before its window
        TemperatureChartWidget::instance = nullptr;
    }
}
