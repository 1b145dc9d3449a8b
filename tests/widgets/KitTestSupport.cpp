/*
 * Puts the program's global state into a known condition for widget tests and restores it
 * afterwards. SetUp fixes the language, screen size and text rows, then publishes the parameter
 * record before it builds the main window; TearDown removes the pads and the window before that
 * record. Text rows pass through setText, which remembers the old content for TearDown. The screen
 * fixture adds a top-level widget and detaches the shared pads from it before the base class
 * deletes them.
 */
#include "tests/widgets/KitTestSupport.h"

#include "startup/Globals.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"

#include <QApplication>
#include <QTest>

void KitTest::SetUp()
{
    gLan = 1;
    gShowW = 1024;
    gShowH = 768;
    const std::pair<int, const char*> rows[] = {
        {121, "Confirm"}, {122, "YES"}, {123, "NO"}, {124, "Cancel"}, {125, "Password:"},
        {157, "BS"}, {158, "Lower"}, {159, "Capital"}, {356, "PWD"}, {357, "The password is wrong"},
        {370, "Release hand into TS calibration"}, {441, "symbol"}, {442, "character"}};
    for (const auto& row : rows)
        setText(row.first, QString::fromLatin1(row.second));
    para = std::make_unique<WizardPara>();
    gpWPara = para.get();
    win = std::make_unique<ViZiDorivoBase>();
    win->resize(gShowW, gShowH);
}

void KitTest::TearDown()
{
    delete gpNumPad;
    delete gpNumCharPad;
    win.reset();
    gpWPara = nullptr;
    para.reset();
    // Texts go back into the column of the current gLan, so a test that calls setText() must not
    // leave another language set.
    for (const auto& saved : savedTexts_)
        gaLanStr[saved.first][gLan] = saved.second;
}

void KitScreenTest::SetUp()
{
    KitTest::SetUp();
    top.resize(1024, 768);
}

void KitScreenTest::TearDown()
{
    // The pads live on after the screen that last held them.
    if (gpNumPad)
        gpNumPad->setParent(nullptr);
    if (gpNumCharPad)
        gpNumCharPad->setParent(nullptr);
    KitTest::TearDown();
}

void KitTest::setText(int id, const QString& text)
{
    // Only the first call saves, so a row set twice still gets its original text back.
    if (!savedTexts_.count(id))
        savedTexts_[id] = gaLanStr[id][gLan];
    gaLanStr[id][gLan] = text;
}

void KitTest::showActive(QWidget* top)
{
    top->show();
    QApplication::setActiveWindow(top);
    top->activateWindow();
    QCoreApplication::processEvents();
}

void KitTest::click(QWidget* widget, QPoint at)
{
    // A default QPoint is (0, 0), so a click on exactly that corner also goes to the centre.
    if (at.isNull())
        at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void KitTest::clickDigit(int d)
{
    ASSERT_NE(gpNumPad, nullptr);
    // Looks for the key by its label, so the test does not depend on where the pad puts each
    // digit.
    for (int id = 0; id < 10; ++id) {
        if (gpNumPad->digitKey(id)->text() == QString::number(d)) {
            click(gpNumPad->digitKey(id));
            return;
        }
    }
    FAIL() << "no key shows the digit " << d;
}
