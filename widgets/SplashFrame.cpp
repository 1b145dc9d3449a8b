/*
 * Shows two kinds of start-up progress window that are driven by plain calls while the start-up
 * occupies the GUI thread. Each step sets the bar, repaints it at once and pumps the waiting
 * events. SplashFrame holds a panel dialog with bar and label and deletes it at 100 percent;
 * SplashFrameInit holds just a bar and sleeps after each step. In both, flushstep() keeps the bar
 * from moving back.
 */
#include "widgets/SplashFrame.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace {
void pumpOnce() { QCoreApplication::processEvents(); }

void centreOnScreen(QWidget* w)
{
    // The size has to be settled first, because the move is worked out from the widget's own
    // centre.
    w->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->geometry().center() - w->rect().center());
}
} // namespace

SplashFrame::SplashFrame() : QSplashScreen(QPixmap())
{
    setObjectName(QStringLiteral("splashframe"));

    auto* panel = new QDialog(nullptr);
    panel->setObjectName(QStringLiteral("progressdialog"));
    panel->setFixedSize(500, 300);
    panel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QPainterPath outline;
    // With Qt::RelativeSize the radii are percentages of half the width and height: 8 percent of
    // 250 and 150 gives corners of 20 by 12 pixels.
    outline.addRoundedRect(QRectF(0, 0, 500, 300), 8, 8, Qt::RelativeSize);
    panel->setMask(QRegion(outline.toFillPolygon().toPolygon()));

    auto* label = new QLabel(QStringLiteral("程序加载中.."));
    label->setObjectName(QStringLiteral("loadlabel"));

    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progressbar"));
    bar->setFixedSize(300, 50);
    bar->setRange(0, 100);
    bar->setValue(0);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addStretch(1);
    panelLayout->addWidget(bar, 0, Qt::AlignCenter);
    panelLayout->addWidget(label, 1, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel, 0, Qt::AlignCenter);  // the panel becomes our child

    panel_ = panel;
    bar_ = bar;

    setStyleSheet(getStyle());
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    centreOnScreen(this);
    show();
    pumpOnce();
}

QString SplashFrame::getStyle()
{
    return QStringLiteral(
               "QProgressBar#progressbar{font-size:30px;text-align: center;background-color:#000000;border-radius: "
               "15px; color: white;}QProgressBar::chunk:enabled#progressbar{border-radius: 8px; background: "
               "#3498DB;margin: 6px;}")
           + QStringLiteral("QDialog#progressdialog{border-image: url(./images/background.png)}")
           + QStringLiteral("QLabel{color: #FFFFFF;font-size: 26px;}");
}

void SplashFrame::flushstep(int percent, QString text)
{
    if (!text.isEmpty()) {
        // Looked up by name on each step: once the panel is deleted nothing is found and the text
        // is dropped.
        if (auto* label = findChild<QLabel*>(QStringLiteral("loadlabel"))) {
            label->setText(text);
            label->repaint();
        }
    }
    // After a step of 40, a step of 30 leaves the bar at 40, and 150 counts as 100.
    highest_ = qMax(highest_, qBound(0, percent, 100));
    if (bar_) {
        bar_->setValue(highest_);
        bar_->repaint();
    }
    show();
    pumpOnce();
    if (percent >= 100 && panel_) {
        panel_->close();
        // Takes the bar and label along as its children. Both QPointers then read null, so a later
        // step skips them.
        delete panel_.data();
    }
}

SplashFrameInit::SplashFrameInit() : QSplashScreen(QPixmap())
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    bar_ = new QProgressBar;
    bar_->setFixedSize(300, 30);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setStyleSheet(QStringLiteral(
        "QProgressBar{font-size:15px;text-align: center;background-color: white;}QProgressBar::chunk:enabled "
        "{border-radius: 2px; background: #3498DB;}QLabel{font-size:20px;color:white;}QPushButton{outline:0px;"
        "border:none;font-size:15px;height:40px;width:80px;color:white;background-color:#E91E63;}"
        "QPushButton:hover{background-color:#FFC107;}QPushButton:!hover{background-color:#E91E63;}"));
    layout->addWidget(bar_);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Has to follow setWindowFlags(), which hides a widget whose flags it changes.
    show();
    pumpOnce();
}

void SplashFrameInit::flush()
{
    show();
    pumpOnce();
    // The pause comes after the pump, so the new value can be painted before the thread sleeps.
    Clock::instance().sleepMs(100);
}

void SplashFrameInit::showValue(int value)
{
    value_ = value;
    bar_->setValue(value_);
    bar_->repaint();
    flush();
}

// The shown value is the lower limit: at 60, a step to 50 stays at 60 and a step to 70 moves on.
void SplashFrameInit::flushstep(int percent) { showValue(qMax(qBound(0, percent, 100), value_)); }

// Counts from the shown value and stops at the top: 95 plus 10 shows 100.
void SplashFrameInit::flushstep_plus(int delta) { showValue(qMin(value_ + delta, 100)); }
