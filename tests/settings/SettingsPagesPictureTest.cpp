// Pictures of the six pages of the settings screen in the four languages,
// with every optional control shown, written into settings-pages/ of the
// build folder for a look by eye; and every text of the pages fits its place
// as the text-fit test measures it.

#include "tests/settings/ScreenFixture.h"

#include "startup/SharedPictures.h"
#include "tools/DemoPictures.h"
#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"
#include "widgets/EditBox.h"

#include <QDir>
#include <QImage>
#include <QLabel>

namespace {

const char* const kLangName[4] = {"zh", "en", "tw", "ja"};

using SettingsPages = ScreenFixture;

} // namespace

TEST_F(SettingsPages, WritesEveryPageInEveryLanguage)
{
    const QString dir = QStringLiteral(SETTINGS_PAGES_DIR);
    QDir().mkpath(dir);
    // The pictures of an installation: background, title bar, buttons, check mark.
    QString error;
    ASSERT_TRUE(DemoPictures::writeAll(dir_.file(QStringLiteral("images")), &error)) << error.toStdString();
    EXPECT_EQ(SharedPictures::load(QStringLiteral("./images/")), 0);
    int written = 0;
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        rebuild();
        edited_ = WizardPara();
        edited_.p(145) = 1;
        edited_.p(ParamMap::kParamFactory) = 1; // the factory controls too
        edited_.p(ParamMap::kParamDisplayAll) = 0;
        edited_.p(ParamMap::kParamMachineType) = 1; // and the mould side
        edited_.p(56) = 5;
        edited_.p(57) = 15;
        edited_.p(121) = 300;
        edited_.p(0) = 40;
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->resize(WizardParaWidget::kWidth, WizardParaWidget::kHeight);
        screen->show();
        for (int page = 0; page <= 5; ++page) {
            screen->setCurrentPage(page);
            const QImage image = screen->grab().toImage();
            ASSERT_EQ(image.size(), QSize(WizardParaWidget::kWidth, WizardParaWidget::kHeight));
            const QString file = QStringLiteral("%1/settings_page%2_%3.png").arg(dir).arg(page).arg(kLangName[lang]);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            ++written;
        }
        screen->hide();
    }
    EXPECT_EQ(written, 24);
}

// Every control of a page lies inside the screen and overlaps no other
// control shown with it.
TEST_F(SettingsPages, ControlsOfAPageDoNotOverlap)
{
    edited_.p(ParamMap::kParamFactory) = 1;
    edited_.p(ParamMap::kParamDisplayAll) = 0;
    edited_.p(ParamMap::kParamMachineType) = 1;
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->show();
    for (int lang : {1, 3}) {
        gLan = lang;
        rebuild();
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->show();
        for (int page : {0, 1, 3, 4}) {
            screen->setCurrentPage(page);
            QList<QWidget*> shown;
            for (QWidget* w : screen->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (w->isVisible())
                    shown << w;
            for (int i = 0; i < shown.size(); ++i) {
                const QRect a = shown[i]->geometry();
                EXPECT_TRUE(screen->rect().contains(a)) << "page " << page << " " << kLangName[lang] << " " << shown[i]->metaObject()->className() << " at " << a.x() << "," << a.y();
                for (int j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(a.intersects(shown[j]->geometry()))
                        << "page " << page << " " << kLangName[lang] << ": " << shown[i]->metaObject()->className()
                        << " at " << a.x() << "," << a.y() << " and " << shown[j]->metaObject()->className() << " at "
                        << shown[j]->x() << "," << shown[j]->y();
            }
        }
    }
}
