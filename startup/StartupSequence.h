#pragma once
// The program's start-up, from the I/O privilege level to the face login
// before the event loop. Every machine action goes through SystemPort and
// every wait through Clock. What lives in higher layers (the application
// object, the splash screen, the desktop test, the main window, the remote
// link and the IO thread) is plugged in through hooks; a missing hook skips
// its step.

#include <QString>

#include <functional>

class QWidget;

class StartupSequence {
public:
    struct Hooks {
        // Step 3: creates the application object when none exists yet.
        std::function<void()> createApplication;
        // Step 4: creates the splash screen (and stores it in g_splashframe).
        std::function<void()> createSplash;
        // One splash step: percentage and status text.
        std::function<void(int percent, const QString& text)> splashStep;
        // Step 6: the logging. Default: the LogManager singleton.
        std::function<void()> startLogging;
        // Step 6 too, right after the logging (whose failure handler takes
        // SIGTERM): the signals that end the program in order are caught
        // again. From step 1 to here they wait on this thread.
        std::function<void()> catchEndSignals;
        // Between the steps from step 6 on, and in the long ones (the wait
        // for the cameras): true when an end signal came.
        std::function<bool()> endSignalled;
        // Ends the start for such a signal, in order (the program's end for
        // what exists so far). In the program it does not return; when it
        // does, the sequence stops and run() returns null.
        std::function<void()> endStart;
        // Step 7: true on a desktop session. Without it the PC counts as the target.
        std::function<bool()> isDesktop;
        // Steps 8-11: true under the dry run, where no camera is powered up
        // and the ten-second wait is skipped. Without it the wait is kept.
        std::function<bool()> skipCameraWait;
        // Step 14: fills the text table. Default: the built-in table fill.
        std::function<void()> fillTextTable;
        // Step 17: builds the main window; null when this build has none.
        std::function<QWidget*()> createMainWindow;
        // Step 19: the version file. Default: writeVersionToJson().
        std::function<void()> writeVersionFile;
        // Step 20: creates and starts the remote-monitor link.
        std::function<void()> startRemoteLink;
        // Step 21: starts the IO-board thread.
        std::function<void()> startIoThread;
        // Step 24: finishes the splash over the main window (null: no window).
        std::function<void(QWidget* mainWindow)> finishSplash;
    };

    explicit StartupSequence(Hooks hooks = Hooks());

    // Steps 1 to 25. Returns the main window shown full screen, or null when
    // no main window was built or an end signal stopped the start; the
    // caller then enters the event loop.
    QWidget* run();

    // The shell line of the network-card script.
    static QString networkCardCommand();
    // The network-card script is stopped when it runs longer than this.
    static constexpr int kNetworkCardTimeoutMs = 60000;
    // The percentages of the ten one-second waits for the cameras.
    static const int kCameraWaitSteps[10];

private:
    void splash(int percent, const QString& text);
    // True when an end signal came: the start is ended (endStart).
    bool endedBySignal();
    Hooks hooks_;
};
