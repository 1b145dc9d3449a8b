#pragma once
// What the region editor asks of the main window beyond the shared state of
// ViZiDorivoBase: the login check, the alarm's re-check and skip, the return
// to detection after re-sampling, the alarm output, the neighbouring screens
// and the record picture folders. The main window hands one to the editor;
// tests give it a recording one.

#include <QString>

class RegionEditorHost {
public:
    virtual ~RegionEditorHost() = default;

    // The effective login level (0: refused).
    virtual int CheckPassword() = 0;
    // Re-inspects the current detection of every camera that is not
    // switched off and evaluates the result (the alarm ends when all pass).
    virtual void EditorReCheck() = 0;
    // The operator does not check the current detection of `camera` (all
    // cameras when negative); the others are checked again.
    virtual void SkipCheck(int camera) = 0;
    // Region editing after re-sampling is over: detection resumes.
    virtual void BackTrain() = 0;
    // Switches the alarm output off and publishes the output word.
    virtual void AlarmOutputOff() = 0;
    // The safety door was opened since the cycle started.
    virtual bool safetyDoorOpened() const = 0;
    // The last evaluation found an NG camera.
    virtual bool anyCameraNG() const = 0;
    virtual void showIOStrip(bool shown) = 0;
    virtual void showMenuBar() = 0;
    // The help screen on the region editor's page.
    virtual void showHelp() = 0;
    // Folder of the OK (ok true) or NG record pictures of camera c, detection d.
    virtual QString recordFolder(int c, int d, bool ok) const = 0;
};
