/*
 * Sets up and dismantles the editor, its camera views and the test window's link to it around a
 * region editor test. makeCameras drops the old editor before it replaces the views, then links
 * the new one to the window. A test then calls open, which sets the showState before Reset, and
 * reads the resulting column back through shownControls.
 */
#include "tests/inspection/RegionEditorTestSupport.h"

#include "startup/Globals.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QDir>
#include <QLayout>
#include <QResizeEvent>

void RegionEditorTest::SetUp()
{
    EditTest::SetUp();
    // Both checks of the one-sided machine in use: the editor opens on the
    // cycle's detection.
    params.p(102) = 1;
    params.p(103) = 1;
    params.p(116) = 1;
    makeCameras(1);
}

void RegionEditorTest::TearDown()
{
    // The window's plain pointer is cleared before the editor it refers to is destroyed, and both
    // steps come before the base fixture's own tear-down.
    window->roiEditor = nullptr;
    editor.reset();
    gSource = -1;
    EditTest::TearDown();
}

void RegionEditorTest::makeCameras(int cameras)
{
    window->roiEditor = nullptr;
    editor.reset();
    makeEditView(640, 480);
    for (int c = 1; c < cameras; ++c)
        makeScriptedView(640, 480, c);
    numCamera = cameras;
    editor = std::make_unique<DrawROIWidget>(window.get(), &host);
    window->roiEditor = editor.get();
    window->showState = 0;
    gSource = -1;
}

void RegionEditorTest::open(int state)
{
    window->showState = state;
    editor->Reset(false);
}

QStringList RegionEditorTest::shownControls() const
{
    QStringList texts;
    for (int i = 0; i < editor->layout()->count(); ++i) {
        QWidget* control = editor->layout()->itemAt(i)->widget();
        // isHidden asks for the control's own flag, so the result does not depend on the test
        // window being on screen.
        if (!control || control->isHidden())
            continue;
        if (auto* box = qobject_cast<ComboBox*>(control))
            texts << QStringLiteral("[%1]").arg(box->currentText());
        else if (auto* button = qobject_cast<QPushButton*>(control))
            texts << button->text();
    }
    return texts;
}
