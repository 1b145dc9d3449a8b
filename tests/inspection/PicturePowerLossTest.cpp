// The template and ignore-mask pictures after a power loss at every step: a
// helper process stores a picture as the program does and kills itself
// right after its n-th step that changes a stored file (the part file
// opened, each piece written, flushed, renamed, the folder flushed, the
// extra templates removed), for every n in turn. Every picture file is then
// its old or its new self, and the next start (a camera view built in the
// folder) removes what the cut left and loads old or new pictures, never a
// half one and never the stand-in in place of a reference on disk.
// Also: damaged files found at loading, and a full disk.

#include "inspection/CammerWidget.h"
#include "inspection/PictureFile.h"
#include "platform/PartFile.h"
#include "tests/inspection/PictureKillRig.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/support/KillChildRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Files = QMap<QString, QByteArray>;
using namespace PictureKillRig;

KillChildRun runChild(const char* operation, const QString& folder, int step)
{
    return KillChildRun::run(PICTURE_KILL_CHILD, operation, folder, step);
}

// Every file of the detection folders with its bytes.
Files pictures(const QString& root)
{
    Files out;
    QDirIterator it(root, {QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out[QDir(root).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return out;
}

class PicturePowerLoss : public ::testing::Test {
protected:
    void SetUp() override { previous_ = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(previous_); }

    // A fresh installation with the old pictures; its path.
    QString freshInstallation(QTemporaryDir& dir)
    {
        QDir::setCurrent(dir.path());
        EXPECT_TRUE(writeOldPictures());
        QDir::setCurrent(previous_);
        return dir.path();
    }

    // The start after the cut: a view built in `root` loads every picture
    // whole (old or new, per file) and leaves no part file.
    void startAfterCut(const QString& root, const Files& before, const Files& after)
    {
        QDir::setCurrent(root);
        {
            Globals globals;
            std::unique_ptr<CammerWidget> view(globals.makeView());
            ASSERT_TRUE(view->cameraOpened);
            EXPECT_FALSE(view->picturesDamaged()) << view->damagedPictures.join(QLatin1Char(' ')).toStdString();
            const std::vector<uchar> fresh = newFrame();
            for (int d = 0; d < 2; ++d) {
                for (int t = 0; t < kTemplates; ++t) {
                    const QString file = QStringLiteral("cammer1%1/template%2.bmp").arg(d + 1).arg(t);
                    const QByteArray now = pictures(root).value(file);
                    const std::vector<uchar>& loaded = view->templates[d][size_t(t)];
                    if (now.isEmpty()) {
                        // No file: an empty slot, or the stand-in for the
                        // reference, which only a reference never on disk gets.
                        EXPECT_FALSE(t == 0 && (before.contains(file) || after.contains(file))) << file.toStdString();
                        continue;
                    }
                    EXPECT_EQ(view->templateValid[d][size_t(t)], 1) << file.toStdString();
                    const bool isOld = oldValue(d, t) >= 0 && loaded == frame(oldValue(d, t));
                    EXPECT_TRUE(isOld || loaded == fresh) << file.toStdString() << " is neither picture";
                }
            }
        }
        const Files left = pictures(root);
        for (auto it = left.begin(); it != left.end(); ++it)
            EXPECT_FALSE(it.key().endsWith(QLatin1String(".part"))) << it.key().toStdString();
        QDir::setCurrent(previous_);
    }

    // Runs `operation` cut after every step in turn; `consistent` checks
    // the files of a cut across pictures. Returns how many cuts left the
    // old and the new state of the operation's main file.
    void everyStep(const char* operation, const QString& mainFile,
                   const std::function<void(const Files&)>& consistent = {})
    {
        QTemporaryDir whole;
        const Files before = pictures(freshInstallation(whole));
        const KillChildRun full = runChild(operation, whole.path(), 0);
        ASSERT_EQ(full.exitCode, 0) << operation;
        ASSERT_GT(full.steps, 0);
        const Files after = pictures(whole.path());
        ASSERT_NE(before.value(mainFile), after.value(mainFile));
        int old = 0;
        int fresh = 0;
        for (int k = 1; k <= full.steps; ++k) {
            SCOPED_TRACE(QStringLiteral("%1 cut after step %2 of %3").arg(QLatin1String(operation)).arg(k).arg(full.steps).toStdString());
            QTemporaryDir cut;
            const QString root = freshInstallation(cut);
            const KillChildRun run = runChild(operation, root, k);
            ASSERT_TRUE(run.killed);
            const Files now = pictures(root);
            for (auto it = now.begin(); it != now.end(); ++it) {
                if (it.key().endsWith(QLatin1String(".part")))
                    continue; // the start removes it
                const bool isOld = before.contains(it.key()) && before[it.key()] == it.value();
                const bool isNew = after.contains(it.key()) && after[it.key()] == it.value();
                EXPECT_TRUE(isOld || isNew) << it.key().toStdString() << " is neither the old nor the new file";
            }
            for (auto it = before.begin(); it != before.end(); ++it)
                EXPECT_TRUE(now.contains(it.key()) || !after.contains(it.key()))
                    << it.key().toStdString() << " vanished though both states hold it";
            if (consistent)
                consistent(now);
            (now.value(mainFile) == after.value(mainFile) ? fresh : old) += 1;
            startAfterCut(root, before, after);
            if (HasFailure())
                break;
        }
        EXPECT_GT(old, 0);
        EXPECT_GT(fresh, 0);
        std::printf("%s: %d cut points, %d old, %d new\n", operation, full.steps, old, fresh);
    }

    QString previous_;
};

TEST_F(PicturePowerLoss, TheReTrainPictureIsTheOldOrTheNewReferenceAtEveryCut)
{
    everyStep("retrain", QStringLiteral("cammer12/template0.bmp"));
}

TEST_F(PicturePowerLoss, AnAddedTemplateIsMissingOrWholeAtEveryCut)
{
    everyStep("add", QStringLiteral("cammer11/template2.bmp"));
}

// Re-sampling never leaves a detection without its reference on disk, and
// never a new reference beside old extra templates.
TEST_F(PicturePowerLoss, ReSamplingKeepsTheOldReferenceUntilTheNewOneReplacesIt)
{
    everyStep("resample", QStringLiteral("cammer12/template0.bmp"), [](const Files& now) {
        for (const char* folder : {"cammer11", "cammer12"}) {
            const QString reference = QStringLiteral("%1/template0.bmp").arg(QLatin1String(folder));
            EXPECT_TRUE(now.contains(reference)) << folder;
        }
        const QImage reference = QImage::fromData(now.value(QStringLiteral("cammer12/template0.bmp")), "BMP");
        const bool isNew = !reference.isNull() && reference.pixelIndex(0, 0) != 50;
        if (isNew)
            EXPECT_FALSE(now.contains(QStringLiteral("cammer12/template1.bmp"))) << "new reference beside an old template";
    });
}

// ---- damaged files at loading ------------------------------------------------------

class PictureLoad : public PicturePowerLoss {
protected:
    void SetUp() override
    {
        PicturePowerLoss::SetUp();
        QDir::setCurrent(dir_.path());
        ASSERT_TRUE(writeOldPictures());
    }
    static void cut(const QString& path, qint64 keep)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(keep < 0 ? f.size() + keep : keep));
    }
    QTemporaryDir dir_;
};

TEST_F(PictureLoad, ACutShortPictureIsNeverLoadedAndIsNotedUntilWrittenAgain)
{
    struct Case {
        const char* name;
        const char* file;
        qint64 keep;
    };
    const Case cases[] = {
        {"reference cut in its last row", "cammer12/template0.bmp", -3},
        {"reference cut in half", "cammer12/template0.bmp", -(kWidth * kHeight / 2)},
        {"extra template empty", "cammer11/template1.bmp", 0},
        {"extra template cut to its headers", "cammer11/template1.bmp", 1078},
        {"ignore mask cut short", "cammer11/ignorepoint.bmp", -kWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeOldPictures());
        cut(QLatin1String(c.file), c.keep);
        Globals globals;
        std::unique_ptr<CammerWidget> view(globals.makeView());
        EXPECT_EQ(view->damagedPictures, QStringList{QStringLiteral("./") + QLatin1String(c.file)});
        // Nothing of the half picture is used.
        EXPECT_EQ(view->templates[0][1] == frame(41), QLatin1String(c.file) != QLatin1String("cammer11/template1.bmp"));
        EXPECT_EQ(view->templateValid[0][1], QLatin1String(c.file) == QLatin1String("cammer11/template1.bmp") ? 0 : 1);
        const bool referenceCut = QLatin1String(c.file) == QLatin1String("cammer12/template0.bmp");
        EXPECT_EQ(view->templates[1][0] == frame(50), !referenceCut);
        if (referenceCut)
            EXPECT_EQ(view->templates[1][0][size_t(kHeight / 2) * kWidth + kWidth / 2], 255) << "the stand-in";
        const bool maskCut = QLatin1String(c.file) == QLatin1String("cammer11/ignorepoint.bmp");
        EXPECT_EQ(std::count(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), uchar(255)), maskCut ? 0 : 40 * 50);

        // Written again whole, the damage is gone.
        if (maskCut)
            ASSERT_TRUE(view->SaveIgnorePoint(0));
        else if (referenceCut)
            view->SaveReTrainImage(1);
        else
            view->dropExtraTemplates(0);
        EXPECT_FALSE(view->picturesDamaged());
    }
}

TEST_F(PictureLoad, MissingAndForeignSizedPicturesAreNoDamage)
{
    QFile::remove(QStringLiteral("./cammer12/template0.bmp"));
    QImage(kWidth / 2, kHeight, QImage::Format_Grayscale8).save(QStringLiteral("./cammer11/template1.bmp"), "BMP");
    Globals globals;
    std::unique_ptr<CammerWidget> view(globals.makeView());
    EXPECT_FALSE(view->picturesDamaged());
    EXPECT_EQ(view->templateValid[0][1], 0);
    EXPECT_EQ(view->templateValid[1][0], 1) << "the stand-in";
    EXPECT_EQ(view->templates[1][0][size_t(kHeight / 2) * kWidth + kWidth / 2], 255);
}

// The start removes only the parts of the pictures it writes
// ("template<n>.bmp.part", "ignorepoint.bmp.part"); an operator's own files
// of a like name stay in the folder.
TEST_F(PictureLoad, TheStartRemovesThePartsOfItsPicturesAndNoOperatorsFile)
{
    const QStringList parts{QStringLiteral("cammer11/template3.bmp.part"), QStringLiteral("cammer11/ignorepoint.bmp.part")};
    const QStringList kept{QStringLiteral("cammer11/template-old.part"), QStringLiteral("cammer11/Template3.bmp.part"),
                           QStringLiteral("cammer11/template3.bmp.PART"), QStringLiteral("cammer11/ignorepoint-copy.part"),
                           QStringLiteral("cammer11/templates.part")};
    for (const QString& name : parts + kept) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        ASSERT_EQ(f.write("x"), 1);
    }
    Globals globals;
    std::unique_ptr<CammerWidget> view(globals.makeView());
    for (const QString& name : parts)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
}

// A full disk (here: the file size limit) leaves the old file and no part,
// and the write reports the failure.
TEST_F(PictureLoad, AFullDiskKeepsTheOldPictureAndSaysSo)
{
    Globals globals;
    std::unique_ptr<CammerWidget> view(globals.makeView());
    const QByteArray reference = pictures(dir_.path()).value(QStringLiteral("cammer12/template0.bmp"));
    const QByteArray mask = pictures(dir_.path()).value(QStringLiteral("cammer11/ignorepoint.bmp"));
    Globals::deliver(newFrame());
    view->UpdateImage();
    ScopedFileSizeLimit fullDisk(4096);
    ASSERT_TRUE(fullDisk.active());
    view->templates[0][2] = view->rawFrame;
    const bool added = view->storeTemplate(0, 2);
    view->SaveReTrainImage(1);
    std::fill(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), uchar(0));
    const bool maskSaved = view->SaveIgnorePoint(0);
    fullDisk.lift();
    EXPECT_FALSE(added);
    EXPECT_FALSE(maskSaved);
    const Files now = pictures(dir_.path());
    EXPECT_FALSE(now.contains(QStringLiteral("cammer11/template2.bmp")));
    EXPECT_EQ(now.value(QStringLiteral("cammer12/template0.bmp")), reference);
    EXPECT_EQ(now.value(QStringLiteral("cammer11/ignorepoint.bmp")), mask);
    for (auto it = now.begin(); it != now.end(); ++it)
        EXPECT_FALSE(it.key().endsWith(QLatin1String(".part"))) << it.key().toStdString();
}

} // namespace
