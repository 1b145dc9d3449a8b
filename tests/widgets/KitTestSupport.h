#pragma once
// Fixture of the kit's widget tests: a main window stand-in, a parameter
// record, a known screen size, and the text rows the kit shows. Leaves no
// shared pad behind.

#include "startup/ViZiDorivoBase.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/NetCore/QtPrinters.h"
#include "tests/support/ScopedValue.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
class ColorButton;

class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets a text row for the current language; restored after the test.
    void setText(int id, const QString& text);

    // Shows a top-level widget and makes it the active window, so that
    // clicks move the keyboard focus as on the device.
    static void showActive(QWidget* top);
    static void click(QWidget* widget, QPoint at = QPoint());
    // Clicks the digit key of the number pad that shows digit d.
    static void clickDigit(int d);

    std::unique_ptr<WizardPara> para;
    std::unique_ptr<ViZiDorivoBase> win;

private:
    std::map<int, QString> savedTexts_;
    // Put back after TearDown.
    ScopedValue<int> savedLan_{gLan}, savedW_{gShowW}, savedH_{gShowH};
};

// A kit test whose widgets live on a 1024 x 768 top-level screen, `top`.
class KitScreenTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QWidget top;
};
