#pragma once
// The inspection's first-time work, done before an inspection waits for it:
// one alignment rehearsal per camera (CammerRecong::alignmentRehearsal) on
// the pool that inspects the cameras, so the memory of the feature search,
// the vision library's set-up and the workers' first use are paid ahead.
// The rehearsals work on copies: nothing of the engines, the views, the
// outputs or the files changes. Done once: the pool's workers stay, and
// what they set up stays with them.

#include "mainwindow/CameraInspectionPool.h"

#include <QElapsedTimer>

#include <functional>

class CammerWidget;

class InspectionWarmUp {
public:
    // Starts the rehearsals of the views whose engines align, unless done or
    // running already. True when rehearsals run now.
    bool start(CameraInspectionPool& pool, CammerWidget* const* views, int count);
    // Rehearsals started and not all ended (their end is noted here).
    bool running();
    // The first-time work has been done.
    bool done() const { return done_; }
    // Waits for the running rehearsals without handling events, calling
    // `meanwhile` every 100 ms.
    void wait(const std::function<void()>& meanwhile);

    // Tests hold each rehearsal here before it runs (on its worker); null: none.
    static std::function<void()> rehearsalGate;

private:
    void finish();

    CameraInspectionPool::Started batch_;
    QElapsedTimer took_;
    bool done_ = false;
};
