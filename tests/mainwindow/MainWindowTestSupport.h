#pragma once
// Fixture of the main-window tests: a temporary installation folder laid out
// like a demo installation, a manual clock, the recording machine seam that
// also writes each action into `events`, scripted answers to the modal
// boxes, and a main window built and torn down with everything it leaves in
// globals.

#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "tests/NetCore/QtPrinters.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "widgets/BoxResponder.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

// Records each machine action as "action: <describe>" in a shared list, then
// answers as the recording port does.
class TracingPort : public RecordingSystemPort {
public:
    explicit TracingPort(QStringList* events) : events_(events) {}
    SystemResult run(const SystemAction& action) override;

private:
    QStringList* events_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // PARAM.db, SN.db, RECORDNULL.db, RECORD.db and the group "default".
    void layOutInstallation();
    // Stores parameter n in PARAM.db.
    void setStoredParameter(int n, int value);

    // Builds the main window. The simulated camera's question is expected
    // and answered with NO unless told otherwise.
    ViZiDorivo* start(bool expectCameraQuestion = true);
    // Destroys the window and what it left in globals.
    void stop();

    ManualClock& clock() { return *clock_; }
    TracingPort& port() { return *port_; }
    ScriptedBoxResponder& boxes() { return *boxes_; }

    // Rows of table RECORD of a database file: "time|level|remark".
    static QStringList recordRows(const QString& file);
    // Runs `sql` on a database file (connection of its own).
    static bool execOn(const QString& file, const QString& sql);

    QStringList events;    // "step: …", "action: …", "part: …" in order
    QStringList prompts;   // unexpected modal prompts
    std::unique_ptr<ScopedInstallDir> dir;
    std::unique_ptr<ViZiDorivo> window;

private:
    ManualClock* clock_ = nullptr;
    TracingPort* port_ = nullptr;
    ScriptedBoxResponder* boxes_ = nullptr;
    std::unique_ptr<Clock> previousClock_;
};

// The English texts the tests look for.
extern const char* const kCameraQuestion;
