/*
 * Shows hourly statistics by day and camera, and exports the shown day to a USB drive. Picking a
 * day loads it into the store's view record, from the live counters or from an archive opened
 * read-only, and then the visible tab is told to update. Row 0 of the day list stands for the
 * current day, and the code tells live from archived by that row number alone. Showing the screen
 * rebuilds the list and selects row 0, so an export has to read the selected day before the screen
 * is shown again.
 */
#include "records/StatisticsWidget.h"

#include "platform/Clock.h"
#include "platform/SqliteFile.h"
#include "platform/SystemPort.h"
#include "records/CamereaTabWidget.h"
#include "records/CameraStatisticsWidget.h"
#include "records/Histogram.h"
#include "records/ResStatisticsParam.h"
#include "records/StatisticsExport.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"
#include "widgets/TextFit.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QListWidget>
#include <QSqlQuery>
#include <QTabWidget>

#include <algorithm>

StatisticsWidget* StatisticsWidget::instance = nullptr;
std::function<QString()> StatisticsWidget::findDrive = [] { return FindAU(); };

namespace {

// A named connection of its own keeps archive reading apart from the store's connection to the
// live file.
const char* const kArchiveConnection = "dbListRes";
const QSize kButtonSize(300, 50);
constexpr int kCameraTabWidth = 200;
constexpr int kTabPixelSize = 25;
constexpr int kListPixelSize = 13;

QString statisticsArchive()
{
    return QDir(QLatin1String(ResStatisticsParam::kArchiveDir)).absolutePath();
}

} // namespace

StatisticsWidget* StatisticsWidget::getInstance()
{
    if (!instance)
        instance = new StatisticsWidget;
    return instance;
}

StatisticsWidget::StatisticsWidget() : QWidget(nullptr)
{
    setGeometry(gShowW / 2 - 960, gShowH / 2 - 540, 1920, 1080);

    tabs_ = new QTabWidget(this);
    tabs_->setFixedSize(1738, 980);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab{width: %1px; height: 50px; font-size: %2px;}")
                             .arg(kCameraTabWidth)
                             .arg(kTabPixelSize));
    const int cameras = std::clamp(numCamera, 0, 8);
    // Tab 0 gets camera 8, meaning all cameras, and tab i gets camera i - 1: with 3 cameras the
    // tabs carry 8, 0, 1, 2. The title uses i itself, so camera 0 is labelled with 1. The tabs are
    // made once here; a later change of numCamera does not alter them.
    for (int i = 0; i <= cameras; ++i) {
        auto* tab = new CamereaTabWidget((i + 8) % 9, tabs_);
        tab->setFixedSize(1738, 980);
        tab->setStyleSheet(QStringLiteral("QTabBar::tab{width: %1px; height: 50px; font-size: %2px;}")
                               .arg(CamereaTabWidget::kTabWidth)
                               .arg(CamereaTabWidget::kTabPixelSize));
        tabs_->addTab(tab, i == 0 ? tr_id(585) : tr_id(586).arg(i));
    }
    // Connected only after the tabs are in place, because adding the first one already emits
    // currentChanged and would update a page in the middle of construction.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { updateCurrentPage(); });

    dayList_ = new QListWidget(this);
    dayList_->setFixedHeight(980);
    dayList_->setFont(TextFit::kitFont(kListPixelSize));
    connect(dayList_, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);

    return_ = new ColorButton(tr_id(58), this, 3);
    return_->setFixedSize(kButtonSize);
    connect(return_, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    export_ = new ColorButton(tr_id(326), this, 3);
    export_->setFixedSize(kButtonSize);
    connect(export_, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(dayList_, 0, 0, 15, 1, Qt::AlignTop);
    grid->addWidget(tabs_, 0, 1, 15, 10, Qt::AlignTop);
    grid->addWidget(export_, 15, 0, 1, 11, Qt::AlignRight);
    grid->addWidget(return_, 15, 1, 1, 11, Qt::AlignHCenter);

    // A connection already registered under this name is reused, since addDatabase() would replace
    // it and invalidate handles to it. The false argument keeps it from being opened here;
    // UpdateRecord() sets the file first.
    archiveDb_ = QSqlDatabase::contains(QLatin1String(kArchiveConnection))
                     ? QSqlDatabase::database(QLatin1String(kArchiveConnection), false)
                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kArchiveConnection));
    StatisticsExport::installTexts();
}

StatisticsWidget::~StatisticsWidget()
{
    // The order matters: Qt warns about a connection still in use when removeDatabase() runs while
    // a handle to it exists, so the member is closed and replaced by an empty one first.
    archiveDb_.close();
    archiveDb_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(kArchiveConnection));
    if (instance == this)
        instance = nullptr;
}

CamereaTabWidget* StatisticsWidget::cameraTab(int index) const
{
    // Null for an index without a tab, including the -1 that currentIndex() gives when there are
    // no tabs.
    return qobject_cast<CamereaTabWidget*>(tabs_->widget(index));
}

void StatisticsWidget::showEvent(QShowEvent* event)
{
    updateList();
    QWidget::showEvent(event);
}

void StatisticsWidget::updateList()
{
    if (dayList_->count() > 0)
        dayList_->clear();
    // Row 0 is added even without a store, with an empty text, so the rows after it are archived
    // days in either case and item(0) below exists.
    dayList_->addItem(gpResStatisticsParam ? gpResStatisticsParam->dayName : QString());
    QDir archive(statisticsArchive());
    archive.setNameFilters({QStringLiteral("*.db")});
    archive.setSorting(QDir::Name);
    const QStringList files = archive.entryList(QDir::Files);
    // The names are sorted upwards and walked backwards. Day names of the form yyyy-MM-dd sort as
    // text in date order, so the newest archive comes first.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QString name = *it;
        // Cuts off ".db": "2025-03-01.db" is listed as "2025-03-01". UpdateRecord() appends the
        // ending again to find the file.
        name.chop(3);
        dayList_->addItem(name);
    }
    dayList_->setCurrentRow(0);
    // Called directly because setCurrentRow() does not emit itemClicked, the signal that otherwise
    // leads here.
    UpdateRecord(dayList_->item(0));
}

void StatisticsWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!gpResStatisticsParam || !item)
        return;
    if (dayList_->currentRow() != 0) {
        // A new database name takes effect only at the next open, so the previous day must be
        // closed first. The connection then stays open until another archived day is picked or the
        // widget is destroyed.
        archiveDb_.close();
        // Read as it is: looking at a day never changes its file or makes
        // anything beside it (a day an earlier version left in WAL mode
        // would get a "-shm" index mapped into memory, see StoreJournal).
        archiveDb_.setDatabaseName(
            SqliteFile::readOnlyUri(QStringLiteral("%1/%2.db").arg(statisticsArchive(), item->text())));
        archiveDb_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (!archiveDb_.isOpen() && !archiveDb_.open()) {
            qWarning().noquote() << "statistics: the day" << item->text() << "cannot be opened";
            return;
        }
        gpResStatisticsParam->setFindCount(QSqlQuery(archiveDb_));
    } else {
        gpResStatisticsParam->setFindCount();
    }
    updateCurrentPage();
}

void StatisticsWidget::checkUpdate()
{
    // A viewed archive must not be replaced by the live counters when a new result arrives. Before
    // the list is first filled the current row is -1, so nothing happens then either.
    if (dayList_->currentRow() != 0 || !gpResStatisticsParam)
        return;
    gpResStatisticsParam->setFindCount();
    updateCurrentPage();
}

void StatisticsWidget::updateCurrentPage()
{
    if (CamereaTabWidget* tab = cameraTab(tabs_->currentIndex()))
        tab->updateData();
}

void StatisticsWidget::SlotConfirm()
{
    hide();
}

void StatisticsWidget::SlotExportData()
{
    hide();
    gpChooseBox->setText(tr_id(324));
    if (gpChooseBox->exec() != 1) {
        show();
        return;
    }
    QString drive = findDrive();
    // Looks for a drive again after each confirmation, so the user can plug one in while the box
    // is open; any answer other than 1 ends the export.
    while (drive.isEmpty()) {
        gpChooseBox->setText(tr_id(320));
        if (gpChooseBox->exec() != 1)
            return;
        drive = findDrive();
    }
    // The stamp names the file after the moment of export, while the day column carries the
    // selected day. Exporting 2025-03-01 on a later date therefore gives a file named for that
    // later date.
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QString day = dayList_->currentItem() ? dayList_->currentItem()->text() : QString();
    // The table comes from the view record that UpdateRecord() or checkUpdate() loaded last. The
    // hidden list still has its selection here; show() at the end resets it to the current day.
    const QByteArray content =
        gpResStatisticsParam ? StatisticsExport::table(*gpResStatisticsParam, day) : QByteArray();
    const StatisticsExport::Result result = StatisticsExport::writeToDrive(drive, stamp, content);
    SystemPort& port = SystemPort::instance();
    // Buffered data is flushed before the drive is unmounted. Both commands also run after a
    // failed write, so the drive is released in either case.
    port.exec(QStringLiteral("sync"), {}, 30000);
    port.exec(QStringLiteral("umount"), {drive}, 30000);
    if (result.ok) {
        qInfo().noquote() << "statistics exported to" << result.file;
        gpWarnBox->setText(tr_id(147));
    } else {
        qCritical().noquote() << "statistics export failed:" << result.error;
        gpWarnBox->setText(withWriteFailure(tr_id(kTextStatisticsExportFailed), result.failure));
    }
    gpWarnBox->exec();
    show();
}

TextSlots StatisticsWidget::textSlots()
{
    TextSlot cameraTabs;
    cameraTabs.where = QStringLiteral("statistics camera tabs");
    // Ten pixels less than the tab's width, so a title is given 190 by 50. The same constants size
    // the real tabs in the constructor, which keeps the two in step.
    cameraTabs.room.fill(QSize(kCameraTabWidth - 10, 50));
    cameraTabs.pixelSize.fill(kTabPixelSize);
    cameraTabs.ids = {585};
    TextSlot numbered = cameraTabs;
    numbered.ids = {586};
    numbered.suffix = QString();
    TextSlots all = {cameraTabs, numbered,
                     ColorButton::textSlot(QStringLiteral("statistics buttons"), kButtonSize, 3, {58, 326})};
    all += CamereaTabWidget::textSlots();
    all += CameraStatisticsWidget::textSlots();
    all += Histogram::textSlots();
    return all;
}
