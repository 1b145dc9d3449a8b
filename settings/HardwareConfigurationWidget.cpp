/*
 * Builds a two-column table from a tab-separated text file. The constructor reads the lines once
 * and makes a pair of labels for each, so later changes to the file do not reach an existing
 * widget. Only the camera count, whose label is picked out by name while building, is set anew on
 * each show.
 */
#include "settings/HardwareConfigurationWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "widgets/ColorButton.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 800;

QString shown(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

} // namespace

void HardwareConfigurationWidget::loadConfiguration(QList<QPair<QString, QString>>& lines, const QString& file)
{
    // Cleared before the file is opened, so a failed open leaves no old rows behind.
    lines.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        // value() gives an empty string for a part that is absent, and parts after the second are
        // dropped: "a_b", tab, "c", tab, "d" becomes "a b" and "c".
        lines.append({shown(parts.value(0)), shown(parts.value(1))});
    }
}

HardwareConfigurationWidget::HardwareConfigurationWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2, kWidth, kHeight);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(30);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->setContentsMargins(50, 50, 50, 50);
    loadConfiguration(lines_);
    for (int r = 0; r < lines_.size(); ++r) {
        const bool heading = lines_[r].second.isEmpty();
        const QString style = heading ? QStringLiteral("color: cyan;") : QStringLiteral("color: yellow;");
        auto* name = new QLabel(lines_[r].first, this);
        // The value stays blank here until showEvent fills it. If several lines are named "Count",
        // the last one gets the number.
        const bool count = lines_[r].first == QLatin1String("Count");
        auto* value = new QLabel(count ? QString() : lines_[r].second, this);
        for (QLabel* l : {name, value}) {
            l->setFont(font);
            l->setStyleSheet(style);
        }
        if (count)
            countLabel_ = value;
        grid->addWidget(name, r, 0);
        grid->addWidget(value, r, 1);
    }
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setFixedSize(150, 50);
    // The first row after the table, across both columns; with no lines that is row 0.
    grid->addWidget(confirm_, lines_.size(), 0, 1, 2, Qt::AlignHCenter | Qt::AlignBottom);
    connect(confirm_, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
}

void HardwareConfigurationWidget::showEvent(QShowEvent* event)
{
    // Null when the file has no "Count" line. Simulated cameras are shown as 0.
    if (countLabel_)
        countLabel_->setText(QString::number(gisUseSimulateCamera ? 0 : numCamera));
    QWidget::showEvent(event);
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SharedPictures::paintBackground(p, rect());
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    if (gpWin && gpWin->settingsScreen)
        gpWin->settingsScreen->show();
}
