#pragma once
// Shared pieces of the picture writer tests: the hand-over area of a few
// small cameras, a writer that records its reports, a stopped wall clock, and
// a folder that even root cannot write into.

#include "inspection/FailImageHandover.h"
#include "mainwindow/SaveFialImageThread.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "tests/support/ScopedInstallDir.h"

#include <QJsonObject>
#include <QMutex>
#include <QRgb>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct PictureReport {
    int camera;
    int detect;
    int result;
    QString path;
};

class PictureFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    static const QDateTime kStart;   // 2026-03-14 09:26:53.000

    void SetUp() override;
    void TearDown() override;

    // What a camera view and the cycle do: render a plain picture into the
    // slot, record the failing region of an NG picture (when none is
    // recorded yet), then flag the slot.
    void flag(int camera, int detect, int kind, QRgb colour, int failIndex = 0);
    bool flagged(int camera, int detect, int kind) const;
    int failIndex(int camera, int detect) const;

    // Files below "alarmimage" or "originalimage", relative to the
    // installation folder, sorted.
    QStringList files(const QString& top = QStringLiteral("alarmimage")) const;
    std::vector<PictureReport> reports() const;

    ScopedInstallDir dir;
    ManualClock* clock = nullptr;
    std::unique_ptr<SaveFialImageThread> writer;

private:
    mutable QMutex reportMutex_;
    std::vector<PictureReport> reports_;
    int savedNumCamera_ = 0;
    int savedDNum_ = 0;
    int savedPicNumNG_ = 0;
    int savedPicNumOK_ = 0;
};

// Colour at the centre of a stored picture (invalid when it cannot be read).
QRgb centreColour(const QString& path);
// True when the colours agree within the loss of a JPEG file.
bool sameColour(QRgb a, QRgb b);

// Makes a folder read-only for the calling thread, even when the tests run as
// root: the folder loses its write permission and the thread its right to
// override file permissions. Everything is restored on destruction.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could still be written (the test cannot run).
    bool effective() const { return effective_; }

private:
    QString path_;
    bool capsDropped_ = false;
    unsigned savedEffective_[2] = {0, 0};
    bool effective_ = false;
};
