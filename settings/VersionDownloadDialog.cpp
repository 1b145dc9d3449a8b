/*
 * Shows the packages of the update server as columns of buttons and downloads the one chosen. The
 * listing is complete before build() makes the widgets; from then on groups_, pages_ and
 * pageCounts_ share one index, the column. Paging hides the buttons of the current page, moves the
 * page number and shows the new ones. A click runs askDownload, which calls downloadPackage; that
 * leaves its details in refusal_, failure_ and backupFailed_, from which the failure message is
 * made.
 */
#include "settings/VersionDownloadDialog.h"

#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "settings/UpdateDownload.h"
#include "settings/UpdateTexts.h"
#include "settings/v_SelectBox.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/CComp_DialogFrame.h"
#include "widgets/CComp_ProgressDialog.h"
#include "widgets/ColorButton.h"
#include "widgets/QFont_Pix.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTransform>

namespace {

// A screen 1024 wide still gets the 700 x 500 dialog, one of 1025 or more the 1280 x 960 one.
constexpr int kSmallScreenWidth = 1025;
const QString kFont = QStringLiteral("wqy-microhei");


} // namespace

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent)
    : VersionDownloadDialog(parent, NetPolicy::instance().updateServerUrl())
{
}

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent, const QString& baseUrl)
    : QDialog(parent), reader_(baseUrl)
{
    // Has to come before build(), which creates buttons only for the packages and categories found
    // by then.
    reader_.read();
    build();
}

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent, const UpdateServerReader& listing)
    : QDialog(parent), reader_(listing)
{
    build();
}

int VersionDownloadDialog::refusalText() const
{
    // Asked first, because a listing refused during the read did arrive and left `reachable` true;
    // testing that alone would report nothing wrong.
    if (reader_.refusal == UpdateServerReader::Refusal::TooDeep)
        return kTextUpdateListingTooDeep;
    return reader_.reachable ? 0 : kTextUpdateUnreachable;
}

QString VersionDownloadDialog::installDir() { return PlatformPaths::instance().absoluteInstallDir(); }

void VersionDownloadDialog::build()
{
    installUpdateTexts();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, gShowW, gShowH);
    const QSize size = screen.width() < kSmallScreenWidth ? QSize(700, 500) : QSize(1280, 960);
    setGeometry(screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2,
                size.width(), size.height());
    const int w = size.width();
    const int h = size.height();

    exit_ = new ColorButton(tr_id(kTextUpdateExit), this, 3);
    exit_->setGeometry(w - 155, 5, 150, 50);
    connect(exit_, &QPushButton::clicked, this, &VersionDownloadDialog::acceptDialog);

    shownCategories_ = reader_.categories;
    for (int i = 0; i < reader_.packageLists.size(); ++i) {
        auto* group = new QButtonGroup(this);
        const QStringList& names = reader_.packageLists[i].names;
        for (int k = 0; k < names.size(); ++k) {
            auto* b = new ColorButton(names[k], this, 3);
            b->hide();
            // The id is the position in the list, without gaps; show() and vhide() work out from
            // it which buttons belong to a page.
            group->addButton(b, k);
            const QString name = names[k];
            connect(b, &QPushButton::clicked, this, [this, name]() { askDownload(name); });
        }
        groups_.append(group);
        // Rounded up to whole pages: 7 names give 13 / 7 = 1 page, 15 names give 21 / 7 = 3.
        pageCounts_.append((names.size() + kPageSize - 1) / kPageSize);
        // The page number must be there before show(i), which checks its column against groups_
        // only and then reads pages_.
        pages_.append(0);
        show(i);
    }

    lastPage_ = new QButtonGroup(this);
    nextPage_ = new QButtonGroup(this);
    for (int i = 0; i < shownCategories_.size(); ++i) {
        auto* last = new ColorButton(tr_id(kTextUpdatePageUp), this, 3);
        // Each column is a third of the width; the two paging buttons are centred at a twelfth and
        // a quarter of it, evenly to either side of the package buttons at a sixth.
        last->setGeometry(w / 12 + i * w / 3 - 50, h - 100, 100, 50);
        last->setStyleSheet(QStringLiteral("background:transprent;"));
        lastPage_->addButton(last, i);
        auto* next = new ColorButton(tr_id(kTextUpdatePageDown), this, 3);
        next->setGeometry(w / 4 + i * w / 3 - 50, h - 100, 100, 50);
        next->setStyleSheet(QStringLiteral("background:transprent;"));
        nextPage_->addButton(next, i);
    }
    connect(lastPage_, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(nextPage_, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToNextPage);

    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    CComp_DialogFrame::setDefaultWgt(this, QString());
}

// Places and shows the current page of a column: page 1 covers the ids 7 to 13. The name hides
// QWidget's show() without arguments for callers using this class.
void VersionDownloadDialog::show(int column)
{
    if (column < 0 || column >= groups_.size())
        return;
    const int first = pages_[column] * kPageSize;
    for (int k = 0; k < kPageSize; ++k) {
        QAbstractButton* b = groups_[column]->button(first + k);
        if (!b)
            break;
        b->setGeometry(width() / 6 + column * width() / 3 - 100, 180 + 80 * k, 200, 50);
        b->setVisible(true);
    }
}

void VersionDownloadDialog::vhide(int column)
{
    if (column < 0 || column >= groups_.size())
        return;
    const int first = pages_[column] * kPageSize;
    for (int k = 0; k < kPageSize; ++k) {
        if (QAbstractButton* b = groups_[column]->button(first + k))
            b->setVisible(false);
    }
}

void VersionDownloadDialog::slotToLastPage(int column)
{
    // Paging buttons are made per category but groups per package list, so the id of a clicked
    // button may have no group.
    if (column < 0 || column >= groups_.size())
        return;
    // Must run before the page number changes, since vhide() finds the buttons to hide from it.
    vhide(column);
    if (pages_[column] > 0)
        --pages_[column];
    show(column);
}

void VersionDownloadDialog::slotToNextPage(int column)
{
    if (column < 0 || column >= groups_.size())
        return;
    vhide(column);
    // The page stays between 0 and the count less one: of 3 pages, page 2 is the last because 2 +
    // 1 equals 3. The test for a count above 0 keeps an empty column at page 0.
    if (pages_[column] + 1 != pageCounts_[column] && pageCounts_[column] > 0)
        ++pages_[column];
    show(column);
}

void VersionDownloadDialog::setEnable(bool enable)
{
    // Reaches the package buttons only; the exit button is switched separately by askDownload.
    for (QButtonGroup* group : groups_) {
        for (QAbstractButton* b : group->buttons())
            b->setEnabled(enable);
    }
}

void VersionDownloadDialog::acceptDialog() { accept(); }

void VersionDownloadDialog::askDownload(const QString& name)
{
    exit_->setEnabled(false);
    setEnable(false);
    const int x = width() / 2 - 375;
    const int y = height() / 2 - 185;
    v_SelectBox question(x, y, this, 2);
    question.setText(tr_id(kTextUpdateAskDownload));
    if (question.exec() == 1) {
        timer_ = new QTimer(this);
        const bool ok = downloadPackage(name);
        v_SelectBox result(x, y, this, 1);
        result.setText(ok ? tr_id(kTextUpdateDownloaded)
                          : withWriteFailure(failureText(kTextUpdateDownloadFailed, refusal_), failure_,
                                             backupFailed_));
        if (result.exec() != 1)
            return;
    }
    setEnable(true);
    exit_->setEnabled(true);
}

bool VersionDownloadDialog::downloadPackage(const QString& name)
{
    int list = 0;
    int index = 0;
    if (!reader_.find(name, &list, &index)) {
        qWarning().noquote() << "update: no package" << name;
        return false;
    }
    UpdateDownload::Request request;
    request.name = name;
    request.url = reader_.packageLists[list].urls[index];
    request.checksumUrl = reader_.packageLists[list].checksums.value(index);
    request.installDir = installDir();
    UpdateDownload::Result result;
    refusal_ = PackageCheck::Refusal::None;
    failure_ = WriteFailure();
    backupFailed_ = false;
    // The job writes into the local `result` by reference, so this relies on runWork returning
    // only when the job has ended. Success is read from result.ok, not from what runWork returns.
    CComp_ProgressDialog::runWork(
        tr_id(kTextUpdateDownloading),
        [&](const CComp_ProgressDialog::Progress& progress) {
            result = UpdateDownload::downloadPackage(request, progress);
            return result.ok;
        },
        this);
    refusal_ = result.refusal;
    failure_ = result.failure;
    backupFailed_ = result.backupFailed;
    if (!result.ok)
        qCritical().noquote() << "update: download of" << name << "failed:" << result.error;
    return result.ok;
}

void VersionDownloadDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    SharedPictures::paintBackground(p, rect());
    if (gpPixmapTitle)
        p.drawPixmap(0, 0, w, 60, *gpPixmapTitle);
    p.setPen(Qt::cyan);
    p.setFont(QFont_Pix(kFont, 32));
    p.drawText(QRect(0, 0, w, 60), Qt::AlignCenter, tr_id(kTextUpdateLibrary));
    if (gpPixmapLine) {
        // The line picture is turned upright to part the columns; starting at 1 gives one line
        // fewer than categories, at x 426 and 853 for three in a width of 1280.
        const QPixmap line = gpPixmapLine->transformed(QTransform().rotate(90));
        for (int i = 1; i < shownCategories_.size(); ++i)
            p.drawPixmap(i * w / 3, 170, 10, h - 260, line);
    }
    p.setPen(Qt::yellow);
    // Same left edge and width as the buttons placed by show(), so a heading stands centred over
    // its column.
    for (int i = 0; i < shownCategories_.size(); ++i)
        p.drawText(QRect(w / 6 + i * w / 3 - 100, 100, 200, 50), Qt::AlignCenter, shownCategories_[i]);
}
