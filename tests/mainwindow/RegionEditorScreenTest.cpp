// Pictures of the region editor on the real main window, on an X server of
// the screen's size: in the alarm (live image, templates, drawing page) and
// in region editing (templates, drawing page with a region's panel), in each
// of the four languages. Written beside the test program as
// region_editor_<language>_<stage>.png; every control of the column must
// lie on the screen.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "startup/Globals.h"
#include "tests/mainwindow/CycleRig.h"
#include "startup/SharedPictures.h"
#include "tools/DemoPictures.h"
#include "tools/DemoTraining.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>

#include <string>

namespace {

constexpr int O0 = 0x001;
constexpr int O2 = 0x004;
const char* const kLanguageNames[] = {"zh", "en", "tw", "ja"};
const int kSourceTexts[] = {223, 224, 60, 207, 208};

class RegionEditorScreens : public CycleTest, public ::testing::WithParamInterface<int> {
protected:
    void startInLanguage()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server of the screen's size (runs under xvfb-run)";
        std::map<int, int> params = CycleRig::baseParameters();
        std::map<int, int> stored = params;
        stored[134] = 1;
        QString error;
        ASSERT_TRUE(CycleRig::storeParameters(stored, &error)) << error.toStdString();
        ASSERT_TRUE(CycleRig::writeTemplates(cameras, 2, &error)) << error.toStdString();
        ASSERT_TRUE(CycleRig::writeRegions(cameras, 2, regions, partOutput, &error)) << error.toStdString();
        ASSERT_TRUE(DemoTraining::storeLanguage(GetParam(), &error)) << error.toStdString();
        // The button pictures, as the start-up loads them.
        ASSERT_TRUE(DemoPictures::writeAll(QStringLiteral("./images"), &error)) << error.toStdString();
        ASSERT_EQ(SharedPictures::load(QStringLiteral("./images/")), 0);
        simulated = false;
        boxes().expect(QStringLiteral("ChooseBox"), 0, gaLanStr[134][GetParam()].left(5));
        launchWindow(params);
        ASSERT_EQ(gLan, GetParam());
    }
    // Every shown control of the column lies on the screen, and the column
    // shows the screen's language.
    void checkColumn(const DrawROIWidget& editor)
    {
        const QRect screen(0, 0, gShowW, gShowH);
        for (int i = 0; i < editor.layout()->count(); ++i) {
            QWidget* control = editor.layout()->itemAt(i)->widget();
            if (!control || control->isHidden())
                continue;
            const QRect place(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(screen.contains(place)) << "control " << i << " off the screen";
        }
        EXPECT_EQ(editor.switchSideButton->text(), gaLanStr[41][GetParam()]);
        EXPECT_EQ(editor.sourceBox->currentText(), gaLanStr[kSourceTexts[gSource]][GetParam()]);
    }
    void shoot(const char* stage)
    {
        pump(200);
        checkColumn(*window->roiEditor);
        const QImage picture = window->grab().toImage();
        EXPECT_EQ(picture.size(), QSize(gShowW, gShowH));
        const QString name = QStringLiteral("region_editor_%1_%2.png").arg(kLanguageNames[GetParam()], stage);
        EXPECT_TRUE(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(name))) << name.toStdString();
    }
};

} // namespace

TEST_P(RegionEditorScreens, AlarmAndEditingPages)
{
    startInLanguage();
    if (IsSkipped())
        return;
    DrawROIWidget* editor = window->roiEditor;
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, O0 | O2);
    ASSERT_EQ(window->showState, 2);
    editor->cameraBox->setCurrentIndex(0);
    shoot("alarm_live");
    editor->sourceBox->setCurrentIndex(0);
    ASSERT_EQ(gSource, 0);
    shoot("alarm_templates");
    editor->pageButton->click();
    shoot("alarm_drawing");

    // The part is out: the re-check ends the alarm.
    editor->sourceBox->setCurrentIndex(1);
    showScene(MouldScene::Empty);
    advance(1000);
    editor->reCheckButton->click();
    ASSERT_TRUE(waitBoard(0, 2000));

    window->CheckArea(0);
    ASSERT_EQ(window->showState, 3);
    editor->detectBox->setCurrentIndex(1);
    shoot("editing_templates");
    editor->pageButton->click();
    CammerWidget* v = view(window->shownCamera);
    ASSERT_NE(v, nullptr);
    const int r = CycleRig::partRegion();
    const int s = CammerSingleton::slot(window->editDetection, r);
    v->regionEdit->rects[s].SetSelected(true);
    v->regionEdit->polygons[s].SetSelected(true);
    v->regionEdit->circles[s].SetSelected(true);
    v->selectedRoi = r;
    v->ShowHideROIPara();
    v->update();
    shoot("editing_drawing");
    editor->SlotShowHide();
    shoot("editing_drawing_left");
}

INSTANTIATE_TEST_SUITE_P(Languages, RegionEditorScreens, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kLanguageNames[info.param]);
                         });
