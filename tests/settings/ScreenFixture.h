#pragma once
// The settings screen alone, without a main window: the text table, a live
// and an editing record of the test's own, the shared boxes answered by a
// script, and a temporary installation folder as working directory.

#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxResponder.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <gtest/gtest.h>

#include <memory>

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTextTable();
        auto boxes = std::make_unique<ScriptedBoxResponder>();
        boxes_ = boxes.get();
        boxes_->onUnexpected = [](const QString& m) { ADD_FAILURE() << "unexpected prompt: " << m.toStdString(); };
        BoxResponder::install(std::move(boxes));
        warn_.reset(new WarnBox(nullptr));
        choose_.reset(new ChooseBox(nullptr, 750, 370));
        gpWarnBox = warn_.get();
        gpChooseBox = choose_.get();
        screen = std::make_unique<WizardParaWidget>(nullptr);
    }
    // A new screen, built in the current language.
    void rebuild() { screen = std::make_unique<WizardParaWidget>(nullptr); }
    // The live record as the screen reads it back, with something that
    // inspects: a confirm of the screen then changes nothing and just closes
    // (as the group backup's does).
    void agreeRecordsWithTheScreen()
    {
        live_.p(145) = 1;
        edited_ = live_;
        screen->WizardParaInit();
        screen->readBack();
        live_ = edited_;
    }
    void TearDown() override
    {
        screen.reset();
        gpWarnBox = nullptr;
        gpChooseBox = nullptr;
        BoxResponder::install(nullptr);
    }

    ScopedInstallDir dir_;
    ScopedValue<int> lan_{gLan, 1};
    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
    ScopedValue<int> cameras_{numCamera, 2};
    WizardPara live_;
    WizardPara edited_;
    ScopedValue<WizardPara*> livePtr_{gpWPara, &live_};
    ScopedValue<WizardPara*> editedPtr_{gpWParaBak, &edited_};
    std::unique_ptr<WarnBox> warn_;
    std::unique_ptr<ChooseBox> choose_;
    ScriptedBoxResponder* boxes_ = nullptr;
    std::unique_ptr<WizardParaWidget> screen;
};

