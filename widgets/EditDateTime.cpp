/*
 * Places a date editor and a time editor beside a title and carries the time both ways.
 * ShowDateTime fills the editors from Clock, and setSysDateTime reads them back and runs two
 * commands through SystemPort. Nothing here refreshes the editors by itself, so they show the time
 * of the last ShowDateTime call or whatever the user entered since.
 */
#include "widgets/EditDateTime.h"

#include "platform/Clock.h"
#include "platform/SystemPort.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QDebug>
#include <QTimeEdit>

namespace {
constexpr int kCommandWaitMs = 3000;

QString arrowStyle(const char* editClass)
{
    const QString cls = QLatin1String(editClass);
    // %1 is the editor's class name and %2 the arrow size, each replaced wherever it occurs. The
    // up arrow sits at the right edge and the down arrow at the left, 60 pixels square.
    return QStringLiteral("%1::up-button{subcontrol-origin:border;subcontrol-position:right;image: url(./images/right.png);"
                          "width: %2px;height: %2px;}"
                          "%1::down-button {subcontrol-origin:border;subcontrol-position:left;image: url(./images/left.png);"
                          "width: %2px;height: %2px;}")
        .arg(cls)
        .arg(60);
}
} // namespace

EditDateTime::EditDateTime(const QString& title, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(80);
    QFont font(QStringLiteral("wenquanyi"));
    font.setPixelSize(30);

    title_ = new QLabel(title, this);
    title_->setFont(font);
    QPalette yellow = title_->palette();
    yellow.setColor(QPalette::WindowText, Qt::yellow);
    title_->setPalette(yellow);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    date_ = new QDateEdit(this);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setFixedSize(330, 60);
    date_->setAlignment(Qt::AlignCenter);
    date_->setFont(font);
    date_->setStyleSheet(arrowStyle("QDateEdit"));

    time_ = new QTimeEdit(this);
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time_->setFixedSize(330, 60);
    time_->setAlignment(Qt::AlignCenter);
    time_->setFont(font);
    time_->setStyleSheet(arrowStyle("QTimeEdit"));

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(title_, 0, 0);
    grid->addWidget(date_, 0, 1);
    grid->addWidget(time_, 0, 2);
}

void EditDateTime::ShowDateTime()
{
    // Read once, so date and time belong to the same moment; two reads around midnight could pair
    // the old date with the new time.
    const QDateTime now = Clock::instance().now();
    date_->setDate(now.date());
    time_->setTime(now.time());
}

void EditDateTime::setSysDateTime()
{
    const QDateTime when(date_->date(), time_->time());
    // Without an AM/PM marker in the format, hh counts from 0 to 23, so 2 pm is written as 14.
    const QString text = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Each command runs in a process of its own, so the hardware clock is
    // written even when "date" overran its wait.
    SystemPort& port = SystemPort::instance();
    // The text travels as a single argument, so the blank between date and time needs no quoting.
    const SystemResult set = port.exec(QStringLiteral("date"), {QStringLiteral("-s"), text}, kCommandWaitMs);
    if (!set.ok())
        qWarning() << "setting the system clock to" << text << "failed, exit code" << set.exitCode;
    // Copies the system time to the hardware clock, so it has to follow "date". A failure of
    // either command is only logged; the caller gets no result.
    const SystemResult sync = port.exec(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, kCommandWaitMs);
    if (!sync.ok())
        qWarning() << "writing the hardware clock failed, exit code" << sync.exitCode;
}
