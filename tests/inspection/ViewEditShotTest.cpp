// The editing view in every language: one region of each shape selected with
// its panel shown, written as pictures into region-editing/ of the build
// folder for a look by eye, and every label of the panel checked whole.

#include "tests/inspection/EditTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/RegionParaTable.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "tools/DemoPictures.h"
#include "widgets/ColorButton.h"
#include "widgets/Slider.h"
#include "widgets/TextFit.h"

#include <QDir>
#include <QImage>
#include <QLabel>

namespace {

const char* const kLangName[4] = {"zh", "en", "tw", "ja"};

class EditShotTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_TRUE(DemoPictures::writeAll(dir.file(QStringLiteral("images"))));
        ASSERT_EQ(SharedPictures::load(dir.file(QStringLiteral("images"))), 0);
        // Every function offered, the own words of each region, the outputs.
        for (int n : {134, 145, 146, 147, 148, 149, 160, 175, 176, 177, 178, 179})
            params.p(n) = 1;
    }
    void TearDown() override
    {
        gLan = 1;
        for (QPixmap** p : {&gpPixmapBG, &gpPixmapTitle, &gpPixmapLine, &gpPixmapEdit, &gpPixmapSlideru,
                            &gpPixmapSliderd, &gpPixmapSlidert, &gpPixmapButton[0], &gpPixmapButton[1],
                            &gpPixmapOUT[0], &gpPixmapOUT[1], &gpPixmapMove[0], &gpPixmapMove[1], &gpPixmapMove[2],
                            &gpPixmapMove[3], &gpPixmapMove[4], &gpPixmapMove[5], &gpPixmapMove[6]}) {
            delete *p;
            *p = nullptr;
        }
        EditTest::TearDown();
    }

    // The editing view in a language over a template with a few parts, and
    // a rectangle, a ring and a polygon in the edit copy.
    void buildScene(int lang)
    {
        gLan = lang;
        makeEditView();
        view->isThermal = true;
        std::vector<uchar>& shown = view->stillPicture();
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x)
                shown[size_t(y) * 1920 + size_t(x)] = uchar(40 + (x / 16 + y / 16) % 2 * 20);
        for (const QRect& part : {QRect(480, 240, 200, 120), QRect(1100, 300, 160, 160), QRect(700, 620, 300, 150)})
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x)
                    shown[size_t(y) * 1920 + size_t(x)] = 200;
        // The template the preview inspects is the picture shown.
        std::copy(shown.begin(), shown.end(), view->templates[0][0].begin());
        addRect(QRect(450, 210, 260, 180), CammerRecong::FuncGreyRange);
        edit().minWH[slot(0)] = 12800;
        edit().sensitivity[slot(0)] = 80;
        edit().area[slot(0)] = 500;
        addRing(QRect(1080, 280, 200, 200), 40, CammerRecong::FuncTemperature);
        edit().sensitivity[slot(1)] = 20;
        edit().area[slot(1)] = 65 | (26 << 8);
        edit().minWH[slot(1)] = 95;
        addPolygon({{680, 600}, {1020, 590}, {1060, 700}, {900, 800}, {690, 790}}, CammerRecong::FuncBrightCount);
        edit().minWH[slot(2)] = 3;
        edit().sensitivity[slot(2)] = 128;
        edit().area[slot(2)] = 100;
    }

    QImage shot()
    {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(Qt::black);
        view->render(&image);
        return image;
    }
};

QString pictureFolder()
{
    const QString folder = QStringLiteral(REGION_EDIT_PICTURES);
    QDir().mkpath(folder);
    return folder;
}

} // namespace

TEST_F(EditShotTest, EditingViewWithEachShapeSelectedInEveryLanguage)
{
    const struct {
        const char* name;
        QPoint touch;
        int region;
    } shapes[] = {{"rectangle", {580, 300}, 0}, {"ring", {1180, 380}, 1}, {"polygon", {880, 700}, 2}};
    for (int lang = 0; lang < 4; ++lang) {
        buildScene(lang);
        for (const auto& shape : shapes) {
            view->DeselectROI();
            tap(shape.touch);
            ASSERT_EQ(view->selectedRoi, shape.region) << shape.name;
            if (shape.region == 1)
                view->SlotChangeParaShow(); // the temperature words of the second byte
            const QImage image = shot();
            const QString file = QStringLiteral("%1/edit-%2-%3.png").arg(pictureFolder(), kLangName[lang], shape.name);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // The panel stands on the screen, below its region.
            EXPECT_FALSE(view->sensitivitySlider->isHidden());
            EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(view->sensitivitySlider->geometry()));
            EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(view->sub10Button->geometry()));
            EXPECT_EQ(view->funcButton->text(), gaLanStr[RegionParaTable::functionCaption(edit().function[slot(shape.region)])][lang]);
        }
    }
}

// Every label the panel shows, in every language and for every function:
// the buttons and slider names as they draw them, the function label at
// its own size.
TEST_F(EditShotTest, PanelLabelsAreWholeInEveryLanguage)
{
    for (int lang = 0; lang < 4; ++lang) {
        buildScene(lang);
        tap(QPoint(580, 300));
        ASSERT_EQ(view->selectedRoi, 0);
        for (int function = 0; function <= 10; ++function) {
            if (function == 8)
                continue;
            edit().function[slot(0)] = function;
            view->ShowHideROIPara();
            for (bool switched : {false, true}) {
                if (switched)
                    view->SlotChangeParaShow();
                for (ColorButton* b : view->findChildren<ColorButton*>()) {
                    if (b->isHidden() || b->text().isEmpty())
                        continue;
                    const QSize room = ColorButton::labelRoom(b->size());
                    const TextFit::Layout drawn =
                        TextFit::fit(TextFit::kitFont(ColorButton::labelPixelSize(b->fontStyle(), lang)), b->text(), room);
                    EXPECT_TRUE(TextFit::fits(drawn.font, b->text(), room, drawn.flags))
                        << kLangName[lang] << ": \"" << b->text().toStdString() << "\" is cut";
                }
                for (Slider* s : {view->sensitivitySlider, view->areaSlider, view->minWHSlider}) {
                    if (s->isHidden())
                        continue;
                    const QSize room(Slider::kNameWidth, s->height());
                    const TextFit::Layout drawn =
                        TextFit::fit(TextFit::kitFont(Slider::kNamePixelSize), s->objectName(), room);
                    EXPECT_TRUE(TextFit::fits(drawn.font, s->objectName(), room, drawn.flags))
                        << kLangName[lang] << ": slider name \"" << s->objectName().toStdString() << "\" is cut";
                    EXPECT_GE(drawn.font.pixelSize(), 12) << s->objectName().toStdString();
                }
                if (!view->funcLabel->isHidden()) {
                    EXPECT_TRUE(TextFit::fits(TextFit::kitFont(30), view->funcLabel->text(), view->funcLabel->size()))
                        << kLangName[lang];
                }
            }
        }
    }
}
