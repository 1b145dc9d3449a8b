/*
 * Gives each picture writer test a known world and puts the shared state back afterwards. Setup
 * replaces the global counts, the hand-over slots and the clock, then builds a writer whose sender
 * records its reports in the fixture. A test fills and flags slots, then checks flags, stored
 * files and reports; slot state is read under the hand-over lock and reports under their own
 * mutex. The folder helper works separately, on file permissions and the capabilities of the
 * calling thread.
 */
#include "tests/mainwindow/PictureTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMutexLocker>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

const QDateTime PictureFixture::kStart(QDate(2026, 3, 14), QTime(9, 26, 53));

void PictureFixture::SetUp()
{
    if (!pMutexSaveFail)
        pMutexSaveFail = new QMutex;
    // Saved before the test values overwrite them, since these globals outlive the fixture.
    savedNumCamera_ = numCamera;
    savedDNum_ = gDNum;
    savedPicNumNG_ = gPicNumNG;
    savedPicNumOK_ = gPicNumOK;
    numCamera = 3;
    gDNum = 4;
    gPicNumNG = 10;
    gPicNumOK = 10;
    ReleaseFailImages();
    for (int c = 0; c < kFailCameras; ++c) {
        gAllNum[c] = 0;
        gFailNum[c] = 0;
    }
    // A failed allocation leaves SetUp here, before clock and writer exist; googletest then skips
    // the test body but still runs TearDown, where resetting the empty writer does nothing.
    for (int c = 0; c < numCamera; ++c)
        ASSERT_TRUE(AllocateFailImages(c, kWidth, kHeight, gDNum));

    // The plain pointer is taken first because the move empties the unique_ptr; the fixture steers
    // the clock without owning it.
    auto manual = std::make_unique<ManualClock>(kStart);
    clock = manual.get();
    Clock::install(std::move(manual));

    {
        QMutexLocker lock(&reportMutex_);
        reports_.clear();
    }
    writer = std::make_unique<SaveFialImageThread>();
    writer->setPauses(0, 1);
    // A missing or non-numeric field is recorded as -1, which keeps it distinct from camera or
    // detection 0.
    writer->writer().setSender([this](const QJsonObject& picture, const QString& path) {
        QMutexLocker lock(&reportMutex_);
        reports_.push_back({picture.value(QStringLiteral("camera")).toInt(-1),
                            picture.value(QStringLiteral("detect")).toInt(-1),
                            picture.value(QStringLiteral("result")).toInt(-1), path});
    });
}

void PictureFixture::TearDown()
{
    // The writer goes first: its sender captures this fixture, and the slots are released only
    // after it is gone.
    writer.reset();
    ReleaseFailImages();
    Clock::install(std::make_unique<SteadyClock>());
    numCamera = savedNumCamera_;
    gDNum = savedDNum_;
    gPicNumNG = savedPicNumNG_;
    gPicNumOK = savedPicNumOK_;
}

// Pixels, index and flag change under one lock, so a reader holding it cannot see a flagged slot
// that is half painted. The first index wins: flagging an NG (kind 0) with 2 and then 5 leaves 2.
void PictureFixture::flag(int camera, int detect, int kind, QRgb colour, int index)
{
    FailImageLock lock;
    FailImageBuffer* slot = gpFailImage[FailSlot(camera, detect, kind)];
    if (slot)
        std::fill(slot->pixels.begin(), slot->pixels.end(), quint32(colour));
    if (kind == 0 && index > 0 && gFailIndex[camera][detect] == 0)
        gFailIndex[camera][detect] = index;
    // Set even when no slot is allocated, so a test can also present a flag without a picture.
    gisSaveFail[FailSlot(camera, detect, kind)] = true;
}

bool PictureFixture::flagged(int camera, int detect, int kind) const
{
    FailImageLock lock;
    return gisSaveFail[FailSlot(camera, detect, kind)];
}

int PictureFixture::failIndex(int camera, int detect) const
{
    FailImageLock lock;
    return gFailIndex[camera][detect];
}

// Hidden files are listed too, so leftovers with a leading dot show up. Sorting is needed because
// QDirIterator promises no order.
QStringList PictureFixture::files(const QString& top) const
{
    QStringList found;
    const QDir root(dir.path());
    QDirIterator it(dir.file(top), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << root.relativeFilePath(it.next());
    found.sort();
    return found;
}

std::vector<PictureReport> PictureFixture::reports() const
{
    QMutexLocker lock(&reportMutex_);
    return reports_;
}

// The 0 for an unreadable file has alpha 0, so it differs even from opaque black.
QRgb centreColour(const QString& path)
{
    const QImage image(path);
    if (image.isNull())
        return 0;
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Compares channel by channel and ignores alpha: red 200 matches 224 but not 225.
bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24
        && std::abs(qBlue(a) - qBlue(b)) <= 24;
}

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : path_(path)
{
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                     | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Root writes anywhere while it holds CAP_DAC_OVERRIDE; drop it from this
    // thread's effective set (it stays permitted, so it can come back).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface spreads the 64 bits over two 32-bit entries;
    // CAP_DAC_OVERRIDE lies in the first. The pid 0 in the header means the calling thread.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_DAC_OVERRIDE))) {
        savedEffective_[0] = data[0].effective;
        savedEffective_[1] = data[1].effective;
        data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        capsDropped_ = syscall(SYS_capset, &header, data) == 0;
    }
    // Trying to create a file tests the real outcome, whatever the calls above returned. If it
    // opens, the probe is removed again so that it does not turn up among the folder's files.
    QFile probe(QDir(path_).filePath(QStringLiteral(".probe")));
    effective_ = !probe.open(QIODevice::WriteOnly);
    if (!effective_) {
        probe.close();
        probe.remove();
    }
}

// Must run on the thread that ran the constructor, because the capability calls act on the calling
// thread.
ReadOnlyFolder::~ReadOnlyFolder()
{
    if (capsDropped_) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        // Reading the current sets first lets capset change the effective one while passing the
        // permitted and inheritable ones back as they are.
        if (syscall(SYS_capget, &header, data) == 0) {
            data[0].effective = savedEffective_[0];
            data[1].effective = savedEffective_[1];
            syscall(SYS_capset, &header, data);
        }
    }
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther);
}
