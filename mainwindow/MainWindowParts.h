#pragma once
// The objects the main window's start-up makes from the layers above it (the
// register server and statistics of the records, the settings screens, the
// face store). The program installs the makers before it creates the window
// (app/MainWindowWiring); a maker that is not installed is skipped and its
// member stays null, which the start-up logs.

#include <QSharedPointer>

#include <functional>

class QWidget;
class TcpServer;
class ViZiDorivo;

struct MainWindowParts {
    // Creates the register server, connects it to the window and starts it.
    std::function<QSharedPointer<TcpServer>(ViZiDorivo*)> startRegisterServer;
    // Creates the face store when it does not exist yet.
    std::function<void()> createFaceStore;
    // Each screen with the window as parent, hidden; the terminal-function
    // screen is initialised (init()) before it is hidden.
    std::function<QWidget*(ViZiDorivo*)> createSettingsScreen;
    std::function<QWidget*(ViZiDorivo*)> createHelpScreen;
    std::function<QWidget*(ViZiDorivo*)> createCameraSlotScreen;
    std::function<QWidget*(ViZiDorivo*)> createIoNameScreen;
    std::function<QWidget*(ViZiDorivo*)> createHardwareScreen;
    // Creates the hourly statistics store and closes a day that has ended.
    std::function<void()> startStatistics;
    // Counts one result in the hourly statistics: the hour of the local
    // time, the camera's result, camera and detection (from 0).
    std::function<void(int hour, bool ok, int camera, int detect)> addStatistics;

    // The screens of the records, shown from the menu bar (created on first
    // use).
    std::function<void(ViZiDorivo*)> showStatisticsScreen;
    std::function<void(ViZiDorivo*)> showTemperatureScreen;
    // Verifies the operator by face: runs the face dialog until it ends and
    // returns 1 (verified) or 0; -1 when no face camera can be opened.
    std::function<int(ViZiDorivo*)> verifyFace;
    // Face management (enrol, delete, clear) from the settings screen; false
    // when no face camera could be opened.
    std::function<bool()> openFaceManagement;
    // Chooses the page the help screen shows next.
    std::function<void(int page)> setHelpPage;

    // The makers the next main window uses.
    static MainWindowParts& installed();
};
