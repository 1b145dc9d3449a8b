/*
 * Puts the settings screen into the main window under test and drives it the way a user would.
 * SetUp installs the factory for the screen, so this happens before a test starts its window;
 * openSettings then finds the screen through the window. Confirming clicks button 121 with the
 * message box answers queued beforehand. Region rows read from the database file show what is
 * saved, apart from what is changed in memory.
 */
#include "tests/settings/SettingsWindowTest.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CheckBox.h"
#include "widgets/ColorButton.h"

#include <QSqlQuery>
#include <QSqlRecord>

void installSettingsScreen()
{
    MainWindowParts::installed().createSettingsScreen = [](ViZiDorivo* w) -> QWidget* {
        return new WizardParaWidget(w);
    };
}

WizardParaWidget* openSettings(ViZiDorivo* window)
{
    auto* screen = qobject_cast<WizardParaWidget*>(window->settingsScreen);
    if (!screen)
        return nullptr;
    *gpWParaBak = *gpWPara;
    screen->show();
    return screen;
}

QStringList regionRows(const QString& file)
{
    QStringList rows;
    {
        // The inner block destroys the connection and its queries before removeDatabase, which Qt
        // requires.
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("regions"), file);
        for (int c = 0; c < numCamera; ++c) { // table "cammer<view>"
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT * FROM cammer%1").arg(c));
            while (q.next()) {
                QStringList cols;
                for (int i = 0; i < q.record().count(); ++i)
                    cols << q.value(i).toString();
                // View 0 with the columns 5 and 7 gives "0:5|7".
                rows << QString::number(c) + QLatin1Char(':') + cols.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("regions"));
    return rows;
}

void SettingsWindowTest::SetUp()
{
    MainWindowTest::SetUp();
    installSettingsScreen();
}

WizardParaWidget* SettingsWindowTest::open()
{
    if (!window) {
        start();
        window->show();
    }
    screen = openSettings(window.get());
    return screen;
}

void SettingsWindowTest::confirm(bool yes, QVector<int> notes)
{
    // Queued before the click, because the boxes are answered while it runs.
    boxes().expect(QStringLiteral("ChooseBox"), yes ? 1 : 0, gaLanStr[234][1].left(20));
    for (int note : notes)
        boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[note][1].left(20));
    screen->button(121)->click();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
}

QStringList SettingsWindowTest::remarks() const
{
    QStringList out;
    // Drops the first two fields: "a|b|c|d" gives "c|d".
    for (const QString& row : recordRows(QStringLiteral("RECORD.db")))
        out << row.section(QLatin1Char('|'), 2);
    return out;
}

void SettingsCycleTest::SetUp()
{
    CycleTest::SetUp();
    installSettingsScreen();
}

WizardParaWidget* SettingsCycleTest::confirmWithQueuedRetrain(QStringList* before)
{
    startWindow({}, false);
    if (!window)
        return nullptr;
    window->show();
    WizardParaWidget* screen = openSettings(window.get());
    // Parameter 110 must start at 0, or setting its box to 1 below would change nothing.
    if (!screen || gpWPara->p(110) != 0)
        return nullptr;
    *before = regionRows();
    view(0)->regionStore->roiCount[0] -= 1; // the last region of the product detection removed
    screen->checkFor(110)->setValue(1);
    boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[234][1].left(20));
    screen->button(121)->click();
    // Rows equal to those read before the change prove that the smaller region count has not
    // reached the disk yet.
    if (boxes().remaining() != 0 || screen->pendingRetrainSteps() == 0 || regionRows() != *before)
        return nullptr;
    return screen;
}
