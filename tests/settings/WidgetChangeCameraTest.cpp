// The camera-slot screen on the real main window: a number chosen twice is
// refused with the screen left open; a confirmation saves the serial numbers
// and asks whether to power off.

#include "settings/WidgetChangeCamera.h"
#include "settings/CameraSlotNumbers.h"
#include "tests/settings/SettingsWindowTest.h"

#include "startup/Globals.h"
#include "tests/support/ScopedValue.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

namespace {

QString en(int id) { return gaLanStr[id][1]; }

class WidgetChangeCameraTest : public SettingsWindowTest {
protected:
    void SetUp() override
    {
        SettingsWindowTest::SetUp();
        ASSERT_TRUE(open());
        // numCamera is read by the picture writer's thread: it goes first.
        ViZiDorivo::stopPictureWriter();
        numCamera = 3; // three views for the selectors
        slots_ = std::make_unique<WidgetChangeCamera>(window.get());
        slots_->show();
    }
    void TearDown() override
    {
        slots_.reset();
        SettingsWindowTest::TearDown();
    }
    void confirm() { slots_->findChild<ColorButton*>()->click(); }
    ScopedValue<int> keepCameras_{numCamera};
    std::unique_ptr<WidgetChangeCamera> slots_;
};

TEST_F(WidgetChangeCameraTest, ANumberChosenTwiceIsRefusedAndTheScreenStaysOpen)
{
    ASSERT_EQ(slots_->selectorCount(), 3);
    EXPECT_EQ(slots_->selector(2)->itemText(0), tr_id(394).arg(1));
    slots_->selector(0)->setCurrentIndex(1);
    EXPECT_EQ(gCamNO[0], 1) << "the choice counts at once";
    boxes().expect(QStringLiteral("WarnBox"), 1, en(361).arg(2));
    confirm();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_TRUE(slots_->isVisible());
}

TEST_F(WidgetChangeCameraTest, ConfirmWithoutChangeSavesTheSerialsAndAsksToPowerOff)
{
    const int before = remarks().size();
    boxes().expect(QStringLiteral("ChooseBox"), 0, en(291).left(15));
    confirm();
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_FALSE(slots_->isVisible());
    const QStringList lines = remarks().mid(before);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Save SN 1"))) << lines[0].toStdString();
}

} // namespace
