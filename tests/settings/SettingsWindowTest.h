#pragma once
// The settings screen on the real main window (offscreen, simulated cameras):
// the window is built with the screen, shown, and the screen opened the way
// the main window opens it (the live record copied into the editing copy).

#include "settings/WizardParaWidget.h"
#include "tests/mainwindow/CycleTestSupport.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

// Installs the settings screen into the window's parts.
void installSettingsScreen();

// Opens the screen as the main window does: the live record into the copy, shown.
WizardParaWidget* openSettings(ViZiDorivo* window);

// The rows of every region table of a parameter database, one text per row.
QStringList regionRows(const QString& file = QStringLiteral("PARAM.db"));

class SettingsWindowTest : public MainWindowTest {
protected:
    void SetUp() override;
    // Starts the window and opens the screen.
    WizardParaWidget* open();
    // Confirm with the save question answered `yes` (and the notes in `notes`).
    void confirm(bool yes, QVector<int> notes = {});
    QStringList remarks() const;

    WizardParaWidget* screen = nullptr;
};

class SettingsCycleTest : public CycleTest {
protected:
    void SetUp() override;
    // Starts the window, opens the screen and confirms it with "same
    // parameters" switched on while detection 0 of camera 1 holds a region
    // change not yet on disk: the copy into the mould detection and its
    // saving wait in the screen's queue. Returns the screen (null on a
    // failure); `before` gets the region rows on disk, still the old ones.
    WizardParaWidget* confirmWithQueuedRetrain(QStringList* before);
};
