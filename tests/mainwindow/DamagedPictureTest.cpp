// A template or ignore-mask file cut short (a power loss while it was
// written in place, a copy cut short) is never loaded as a picture: the real
// main window starts, names the camera on the screen and in the operation
// record, and keeps the clamp interlock on, even through a mould check that
// finds the mould empty, until the pictures are written again.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerWidget.h"
#include "inspection/InspectionTexts.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QFile>

#include <string>

namespace {

constexpr int O0 = 0x001; // clamp interlock

struct DamagedFile {
    std::string name;
    const char* file;     // of camera 2's mould detection
    qint64 keep;          // bytes left of the file (< 0: that many cut from its end)
};

void PrintTo(const DamagedFile& d, std::ostream* os)
{
    *os << d.name;
}

bool cutShort(const QString& path, qint64 keep)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.resize(keep < 0 ? f.size() + keep : keep);
}

class DamagedPicture : public CycleTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedPicture, IsRefusedAtLoadAndHoldsTheClampNamingTheCamera)
{
    const QString path = QStringLiteral("./cammer22/") + QLatin1String(GetParam().file);
    beforeLaunch = [&] {
        if (QLatin1String(GetParam().file) == QLatin1String("ignorepoint.bmp"))
            ASSERT_TRUE(QFile::copy(QStringLiteral("./cammer22/template0.bmp"), path));
        ASSERT_TRUE(cutShort(path, GetParam().keep));
    };
    startWindow();
    stopPictureWriter();
    CammerWidget& damaged = *view(1);
    EXPECT_TRUE(damaged.picturesDamaged());
    EXPECT_FALSE(view(0)->picturesDamaged());
    // No half picture: the damaged reference is replaced by the stand-in
    // block, a damaged mask leaves no pixel out.
    const std::vector<uchar>& reference = damaged.templates[1][0];
    const int w = damaged.imageWidth;
    const int h = damaged.imageHeight;
    if (QLatin1String(GetParam().file) == QLatin1String("template0.bmp")) {
        EXPECT_EQ(reference[0], 0);
        EXPECT_EQ(reference[size_t(h / 2) * size_t(w) + size_t(w / 2)], 255);
        EXPECT_EQ(reference[size_t(h - 1) * size_t(w) + size_t(w - 1)], 0);
    } else {
        EXPECT_EQ(std::count(damaged.ignoreMask[1].begin(), damaged.ignoreMask[1].end(), uchar(0)),
                  qint64(damaged.ignoreMask[1].size()));
    }
    const QString message = gaLanStr[kTextTemplatesDamaged][1].arg(2);
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), message);
    EXPECT_TRUE(recordRemarks().contains(message.simplified()));

    // A whole cycle on the empty mould: the clamp stays on (with a damaged
    // mask the regions and templates are whole, so the mould check itself
    // passes).
    EXPECT_TRUE(board.outputs() & O0);
    const bool maskCase = QLatin1String(GetParam().file) == QLatin1String("ignorepoint.bmp");
    const int passes = passCount();
    showScene(MouldScene::Empty);
    setInput(0, true);
    advance(600);
    setInput(0, false);
    EXPECT_TRUE(board.outputs() & O0);
    setInput(2, true);
    advance(2000);
    setInput(2, false);
    pump(300);
    EXPECT_TRUE(board.outputs() & O0) << "released with a damaged picture of camera 2";
    if (maskCase)
        EXPECT_GT(passCount(), passes) << "the mould check itself passed";
}

INSTANTIATE_TEST_SUITE_P(
    CutShort, DamagedPicture,
    ::testing::Values(DamagedFile{"ReferenceTemplateHalfWritten", "template0.bmp", -200000},
                      DamagedFile{"ReferenceTemplateEmpty", "template0.bmp", 0},
                      DamagedFile{"IgnoreMaskCutInItsLastRow", "ignorepoint.bmp", -5}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return info.param.name; });

} // namespace
