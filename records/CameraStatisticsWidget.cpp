/*
 * Shows the OK and NG counts and the hourly bars of one camera and detection step. The constructor
 * builds three blocks of labels and two charts, then calls updateData, which reads fresh numbers
 * from the global statistics store through count and hours. showEvent repeats that, so a page that
 * was hidden is brought up to date when it appears. Without a store the counts are 0 and the
 * hourly lists empty.
 */
#include "records/CameraStatisticsWidget.h"

#include "records/Histogram.h"
#include "records/ResStatisticsParam.h"
#include "startup/Globals.h"
#include "widgets/TextFit.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Both sizes serve the labels themselves and the room reported by textSlots, so a change here
// reaches both.
const QSize kHeadingSize(150, 50);
const QSize kLabelSize(120, 40);
constexpr int kChartHeight = 420;

// Twelve hours from first, wrapping at midnight: 20 gives 20 to 23 and then 0 to 7.
QList<int> hourLabels(int first)
{
    QList<int> labels;
    for (int i = first; i < first + 12; ++i)
        labels << i % 24;
    return labels;
}

int count(ShiftType shift, bool ok, int camera, int detection)
{
    return gpResStatisticsParam ? gpResStatisticsParam->getCount(shift, ok, camera, detection) : 0;
}

QList<int> hours(ShiftType shift, bool ok, int camera, int detection)
{
    return gpResStatisticsParam ? gpResStatisticsParam->getRes(shift, ok, camera, detection) : QList<int>();
}

} // namespace

CameraStatisticsWidget::CameraStatisticsWidget(int camera, int detection, QWidget* parent)
    : QWidget(parent), camera_(camera), detection_(detection)
{
    // block stores the new value labels through these member addresses. All blocks and charts must
    // exist before updateData runs at the end, since it uses the pointers unchecked.
    QVBoxLayout* day = block(545, {{542, &dayOk_, "color:green;"}, {543, &dayNg_, "color:red;"}});
    dayChart_ = chart(8, DayShift);
    QVBoxLayout* night = block(546, {{542, &nightOk_, "color:green;"}, {543, &nightNg_, "color:red;"}});
    nightChart_ = chart(20, NightShift);
    QVBoxLayout* whole = block(587, {{547, &total_, "color:green;"},
                                     {543, &totalNg_, "color:red;"},
                                     {588, &rate_, "color:red;"}});

    auto* grid = new QGridLayout(this);
    // The left column stacks three blocks of 4 rows, the right side two charts of 7 rows, so their
    // edges need not line up. Row 14 lies below both and is the one that stretches, so it takes
    // the spare height.
    grid->addLayout(day, 0, 0, 4, 1, Qt::AlignTop);
    grid->addLayout(night, 4, 0, 4, 1, Qt::AlignTop);
    grid->addLayout(whole, 8, 0, 4, 1, Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(dayChart_, 0, 2, 7, 8, Qt::AlignTop);
    grid->addWidget(nightChart_, 7, 2, 7, 8, Qt::AlignTop);
    grid->setRowStretch(14, 1);
    grid->setHorizontalSpacing(1);
    grid->setVerticalSpacing(1);
    grid->setContentsMargins(30, 10, 30, 10);

    updateData();
}

QVBoxLayout* CameraStatisticsWidget::block(int heading, std::initializer_list<Value> values)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(5);
    box->addWidget(textLabel(heading, kHeadingSize.width(), kHeadingSize.height()));
    for (const Value& v : values) {
        box->addWidget(textLabel(v.textId, kLabelSize.width(), kLabelSize.height()));
        // The assignment fills the caller's member and passes the same label on to the layout.
        box->addWidget(*v.label = valueLabel(v.style));
    }
    return box;
}

Histogram* CameraStatisticsWidget::chart(int firstHour, ShiftType shift)
{
    auto* histogram = new Histogram(this, hourLabels(firstHour), hours(shift, true, camera_, detection_),
                                    hours(shift, false, camera_, detection_));
    histogram->setFixedHeight(kChartHeight);
    return histogram;
}

QLabel* CameraStatisticsWidget::textLabel(int id, int width, int height)
{
    auto* label = new QLabel(this);
    const QString text = tr_id(id);
    // Drawn smaller or wrapped rather than cut where a text needs more room.
    const TextFit::Layout layout = TextFit::fit(TextFit::kitFont(kLabelPixelSize), text, QSize(width, height));
    label->setFont(layout.font);
    label->setWordWrap(layout.flags & Qt::TextWordWrap);
    label->setText(text);
    label->setFixedSize(width, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Starts at "0"; block hands the label to a member, and updateData writes its text from then on.
QLabel* CameraStatisticsWidget::valueLabel(const char* style)
{
    auto* label = new QLabel(QStringLiteral("0"), this);
    label->setFont(TextFit::kitFont(kLabelPixelSize));
    label->setFixedSize(kLabelSize);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

QString CameraStatisticsWidget::ngRateText(int ng, int total)
{
    if (total <= 0)
        return QStringLiteral("0%");
    // The product is formed in 64 bits, because ng x 100 would overflow an int from 21,474,837 on.
    // 1 NG of 3 gives "33.33%", 1 of 8 gives "12.5%".
    return QString::number(double(qint64(ng) * 100) / double(total), 'g', 4) + QLatin1Char('%');
}

void CameraStatisticsWidget::updateData()
{
    const int dayOk = count(DayShift, true, camera_, detection_);
    const int dayNg = count(DayShift, false, camera_, detection_);
    const int nightOk = count(NightShift, true, camera_, detection_);
    const int nightNg = count(NightShift, false, camera_, detection_);
    // The whole day is asked from the store as a shift of its own, not added up from the day and
    // night counts above.
    const int allOk = count(WholeDay, true, camera_, detection_);
    const int allNg = count(WholeDay, false, camera_, detection_);
    // The store counts OK and NG separately, so their sum is the number of results and the base of
    // the rate: 95 OK and 5 NG show 100, 5 and "5%".
    const int total = allOk + allNg;
    dayOk_->setText(QString::number(dayOk));
    dayNg_->setText(QString::number(dayNg));
    nightOk_->setText(QString::number(nightOk));
    nightNg_->setText(QString::number(nightNg));
    total_->setText(QString::number(total));
    totalNg_->setText(QString::number(allNg));
    rate_->setText(ngRateText(allNg, total));
    // The OK list goes first and the NG list second, the same order as in chart().
    dayChart_->modifyDataAxisY(hours(DayShift, true, camera_, detection_), hours(DayShift, false, camera_, detection_));
    nightChart_->modifyDataAxisY(hours(NightShift, true, camera_, detection_),
                                 hours(NightShift, false, camera_, detection_));
    update();
}

QStringList CameraStatisticsWidget::values() const
{
    // Read back from the labels, so this gives what was last displayed and does not query the
    // store.
    return {dayOk_->text(), dayNg_->text(), nightOk_->text(), nightNg_->text(),
            total_->text(), totalNg_->text(), rate_->text()};
}

void CameraStatisticsWidget::showEvent(QShowEvent* event)
{
    updateData();
    QWidget::showEvent(event);
}

// The ids repeat those the constructor passes to block, each once even where blocks share a text.
// A text added there needs its id here too, in the slot whose size it is drawn at.
TextSlots CameraStatisticsWidget::textSlots()
{
    TextSlot headings;
    headings.where = QStringLiteral("statistics page headings");
    headings.room.fill(kHeadingSize);
    headings.pixelSize.fill(kLabelPixelSize);
    headings.ids = {545, 546, 587};
    TextSlot labels;
    labels.where = QStringLiteral("statistics page labels");
    labels.room.fill(kLabelSize);
    labels.pixelSize.fill(kLabelPixelSize);
    labels.ids = {542, 543, 547, 588};
    return {headings, labels};
}
