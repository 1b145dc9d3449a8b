#pragma once
// The inspection's first-time work, done before an inspection waits for it:
// one alignment rehearsal per camera (CammerRecong::alignmentRehearsal) on
// the pool that inspects the cameras, so the memory of the feature search,
// the vision library's set-up and the workers' first use are paid ahead.
// The rehearsals work on copies: nothing of the engines, the views, the
// outputs or the files changes. Done once: the pool's workers stay, and
// what they set up stays with them.
//
// The memory an alignment needs (its feature search builds image pyramids
// of some 100 MB at 1920 x 1080) stays with the heap of the thread that
// touched it. OpenCV runs one parallel loop at a time across threads; a
// loop that starts while another runs is done by its caller alone. Which of
// the workers' loops run spread over OpenCV's threads and which on the
// worker itself is chance, so a rehearsal whose loops were spread leaves
// its worker with only part of that memory, and the first inspection on it
// faults the rest in. While the rehearsals run, a loop is therefore held
// open (ParallelLoopHold): every loop of a rehearsal runs on its worker,
// which then owns all the memory an alignment can need on it (the other
// loops of that time, such as the start-up's own, run unspread as well).

#include "mainwindow/CameraInspectionPool.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

class CammerWidget;
class ParallelLoopHold;

class InspectionWarmUp {
public:
    InspectionWarmUp();
    ~InspectionWarmUp();
    InspectionWarmUp(const InspectionWarmUp&) = delete;
    InspectionWarmUp& operator=(const InspectionWarmUp&) = delete;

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
    std::unique_ptr<ParallelLoopHold> loopHold_; // while the rehearsals run
    QElapsedTimer took_;
    bool done_ = false;
};
