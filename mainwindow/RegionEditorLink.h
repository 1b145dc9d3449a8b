#pragma once
// The main window as the region editor sees it: the login check, the alarm's
// re-check and skip, the return after re-sampling, the alarm output, the menu
// bar, the IO strip, the help screen and the record picture folders.

#include "inspection/RegionEditorHost.h"

class ViZiDorivo;

class RegionEditorLink : public RegionEditorHost {
public:
    explicit RegionEditorLink(ViZiDorivo& window) : window_(window) {}

    int CheckPassword() override;
    void EditorReCheck() override;
    void SkipCheck(int camera) override;
    void BackTrain() override;
    void AlarmOutputOff() override;
    bool safetyDoorOpened() const override;
    bool anyCameraNG() const override;
    void showIOStrip(bool shown) override;
    void showMenuBar() override;
    void showHelp() override;
    QString recordFolder(int c, int d, bool ok) const override;

private:
    ViZiDorivo& window_;
};
