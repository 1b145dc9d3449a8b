// The frameless dialog, its style functions, the wait dialog and the three
// small dialogs of the same look.

#include "tests/support/LogCapture.h"
#include "tests/widgets/KitTestSupport.h"

#include "widgets/CComp_DiaWait.h"
#include "widgets/CComp_DialogFrame.h"
#include "widgets/CComp_MoreDialog.h"
#include "widgets/CComp_ProgressDialog.h"
#include "widgets/CComp_SimpMsgBox.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

using DialogTest = KitTest;

// The title given to the constructor is both logged and shown, and a press on the confirm button
// must close the dialog before any release arrives. The press and the release are therefore sent
// as two separate events with checks between them.
TEST_F(DialogTest, FrameLogsItsTitleAndAcceptsOnTouchDown)
{
    // The capture has to exist before the frame is built: the counted line is checked straight
    // after construction, so the constructor itself must have written it.
    LogCapture log;
    CComp_DialogFrame frame(QStringLiteral("Network"), nullptr);
    ASSERT_EQ(log.lines().count(QStringLiteral("open dialog: \"Network\"")), 1) << log.lines().join('|').toStdString();
    EXPECT_EQ(frame.minimumSize(), QSize(1000, 800));
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame.titleLabel()->text(), QStringLiteral("Network"));
    EXPECT_EQ(frame.okButton()->text(), QStringLiteral("Confirm")) << "the confirm text of the language in use";
    EXPECT_EQ(frame.okButton()->height(), 50);
    ASSERT_NE(frame.contentWidget, nullptr);

    frame.show();
    // A spy counts only what is emitted after it was created, so it is set up before the press.
    QSignalSpy accepted(&frame, &QDialog::accepted);
    QTest::mousePress(frame.okButton(), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1) << "the press alone accepts";
    EXPECT_EQ(frame.result(), 1);
    EXPECT_FALSE(frame.isVisible());
    // The release lands 50 pixels left of and above the button. A button that acts on clicked()
    // would ignore such a release, so the result of 1 can only stem from the press.
    QTest::mouseRelease(frame.okButton(), Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    EXPECT_EQ(frame.result(), 1) << "releasing elsewhere does not cancel";
}

TEST_F(DialogTest, ConfirmButtonIsWideEnoughForItsText)
{
    for (const char* text : {"确定", "Confirm", "Bestätigen und weiter"}) {
        SCOPED_TRACE(text);
        // Text 121 is replaced before the frame is built, because the frame labels and measures
        // its confirm button with it during construction.
        setText(121, QString::fromUtf8(text));
        CComp_DialogFrame frame(QStringLiteral("Network"), nullptr);
        QPushButton* ok = frame.okButton();
        QFont font = ok->font();
        // The 32 px are set by hand: a size from a style sheet reaches font() only once the widget
        // is polished, and this frame is never shown.
        font.setPixelSize(32);
        EXPECT_EQ(ok->text(), QString::fromUtf8(text));
        EXPECT_GE(ok->width(), 100);
        // The 21 characters of the last text need far more than the 100 px minimum, so a fixed
        // width would fail here.
        EXPECT_GE(ok->width(), QFontMetrics(font).horizontalAdvance(ok->text()) + 8) << "the text is cut off";
        EXPECT_EQ(ok->height(), 50);
    }
}

TEST_F(DialogTest, TitleWidgetsGoLeftOfTheOkButtonInOrder)
{
    CComp_DialogFrame frame(QStringLiteral("T"), nullptr);
    // The labels get no parent here. Once they sit in the title layout they belong to the widget
    // that carries it, so the test does not delete them.
    auto* first = new QLabel(QStringLiteral("1"));
    auto* second = new QLabel(QStringLiteral("2"));
    frame.addTitleWgt(first);
    frame.addTitleWgt(second);
    QHBoxLayout* layout = frame.titleLayout();
    // Five items are the title, the stretch, the two added labels and the confirm button. This is
    // an assertion because itemAt() returns null past the end and the lines below dereference what
    // it returns.
    ASSERT_EQ(layout->count(), 5);
    EXPECT_EQ(layout->itemAt(0)->widget(), frame.titleLabel());
    EXPECT_NE(layout->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(2)->widget(), first);
    EXPECT_EQ(layout->itemAt(3)->widget(), second);
    EXPECT_EQ(layout->itemAt(4)->widget(), frame.okButton());
    frame.setTitleText(QStringLiteral("New"));
    EXPECT_EQ(frame.titleLabel()->text(), QStringLiteral("New"));
}

TEST_F(DialogTest, StyleFunctionsReplaceAndAppendTheExtraText)
{
    QPushButton button;
    // With an empty last argument the sheet is exactly the built-in rules, filled with the given
    // colour and font size, so it can be compared in full.
    CComp_DialogFrame::setStylePushButton(&button, QStringLiteral("#00BCD4"), 26, QString());
    EXPECT_EQ(button.styleSheet(),
              QStringLiteral("QPushButton{outline:0px;border:none;font-size:26px;color:white;background-color:#00BCD4;}"
                             "QPushButton:pressed{color:#ffffff;background:#f1c232;}"));
    // Keeping the first result lets the next check notice a function that adds to the existing
    // sheet: its text would then be there twice.
    const QString once = button.styleSheet();
    CComp_DialogFrame::setStylePushButton(&button, QStringLiteral("#00BCD4"), 26, QString());
    EXPECT_EQ(button.styleSheet(), once) << "a second call replaces";

    QLineEdit edit;
    CComp_DialogFrame::setStyleLineEdit(&edit, QStringLiteral("X{}"));
    EXPECT_TRUE(edit.styleSheet().startsWith(QStringLiteral("QLineEdit{color:white;font-size:20px;")));
    // The extra text stands after the built-in rules. Between rules of equal specificity Qt lets
    // the last one win, so a caller can override a default this way.
    EXPECT_TRUE(edit.styleSheet().endsWith(QStringLiteral("QLineEdit:focus{background:white;color:black;}X{}")));

    QWidget widget;
    CComp_DialogFrame::setDefaultWgt(&widget, QString());
    // One sheet starts with the rule for the dialog and ends with one for line edits. A style
    // sheet also applies to child widgets, so setting it on the dialog styles the fields inside.
    EXPECT_TRUE(widget.styleSheet().startsWith(QStringLiteral("QDialog{background-color:rgb(110,110,110);")));
    EXPECT_TRUE(widget.styleSheet().endsWith(QStringLiteral("QLineEdit:focus{background:white;color:black;}")));

    QComboBox combo;
    QStyledItemDelegate delegate;
    CComp_DialogFrame::setStyleCombobox(&combo, &delegate, QStringLiteral("Y{}"));
    EXPECT_EQ(combo.itemDelegate(), &delegate);
    EXPECT_TRUE(combo.styleSheet().startsWith(QStringLiteral("QComboBox {color:white;font-size:22px;")));
    EXPECT_TRUE(combo.styleSheet().endsWith(QStringLiteral("Y{}")));
}

TEST_F(DialogTest, WaitDialogWithInstantWork)
{
    std::atomic<bool> ran{false};
    QThread* worker = nullptr;
    QElapsedTimer elapsed;
    elapsed.start();
    // The work writes to locals by reference, so they are declared before the dialog: it is then
    // destroyed first, and its destructor waits for the work.
    CComp_DiaWait wait(
        [&]() {
            worker = QThread::currentThread();
            ran = true;
        },
        nullptr);
    EXPECT_EQ(wait.size(), QSize(64, 64));
    EXPECT_EQ(wait.exec(), 1);
    EXPECT_TRUE(ran);
    // The work ends at once, so a delay of 100 ms can only come from the dialog itself.
    EXPECT_GE(elapsed.elapsed(), 100) << "shown for at least about 100 ms";
    EXPECT_NE(worker, QThread::currentThread());
    EXPECT_NE(worker, nullptr);
}

TEST_F(DialogTest, WaitDialogOfTwoSecondsKeepsTheGuiResponsive)
{
    std::atomic<int> ticks{0};
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&]() { ++ticks; });
    heartbeat.start(20);
    // The work lasts until the GUI thread has handled 40 ticks (two seconds
    // on an idle machine; the bound only catches a hang).
    CComp_DiaWait wait(
        [&]() {
            QElapsedTimer bound;
            bound.start();
            // The loop ends at tick 41, after about 41 x 20 = 820 ms. If exec() blocked the GUI
            // thread, ticks would stay at 0, the bound would end the loop and the check for more
            // than 40 would fail.
            while (ticks.load() <= 40 && bound.elapsed() < 60000)
                QThread::msleep(5);
        },
        nullptr);
    EXPECT_EQ(wait.exec(), 1);
    EXPECT_GT(ticks.load(), 40) << "the GUI thread went on handling its timers";
}

TEST_F(DialogTest, WaitDialogDoesNotDependOnTheGlobalPool)
{
    // Fill every thread of the global pool with work that waits for us.
    QSemaphore release;
    QThreadPool* global = QThreadPool::globalInstance();
    // One blocking job for each possible thread leaves none free, so any further job given to this
    // pool would stay queued.
    const int busy = global->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        global->start([&release]() { release.acquire(); });
    CComp_DiaWait wait([]() {}, nullptr);
    // A dialog that needed the pool would wait until the pool is released:
    // it is given up after a bound that only catches that hang.
    QTimer::singleShot(60000, &wait, [&]() { wait.reject(); });
    EXPECT_EQ(wait.exec(), 1) << "the work waited for the global pool";
    // One permit is released per blocked job. Waiting for them afterwards is needed because the
    // jobs use the local semaphore by reference, and it dies with this function.
    release.release(busy);
    global->waitForDone();
}

TEST_F(DialogTest, WaitDialogReturnsWhenTheWorkEndedBeforeItWasShown)
{
    std::atomic<bool> ran{false};
    CComp_DiaWait wait([&]() { ran = true; }, nullptr);
    // Let the work end and its notice be handled before exec() shows the dialog.
    QElapsedTimer elapsed;
    elapsed.start();
    // Sleeping instead of running the event loop keeps the notice of the finished work queued
    // until the test handles it itself.
    while (!ran && elapsed.elapsed() < 60000)
        QThread::msleep(10);
    // The flag is set inside the work, just before it returns. The short pause gives the worker
    // time to return and post its notice.
    QThread::msleep(20);
    QCoreApplication::processEvents();
    QTimer::singleShot(60000, &wait, [&]() { wait.reject(); });  // guard against a hang
    // A dialog that listened for the end only while exec() runs would have missed it, and the
    // guard would make this 0.
    EXPECT_EQ(wait.exec(), 1);
}

TEST_F(DialogTest, WaitDialogDestructorWaitsForTheWork)
{
    std::atomic<bool> done{false};
    {
        // exec() is not called: the dialog goes out of scope while the work still sleeps. So the
        // work must start at construction, and only the destructor can be what waits for it.
        CComp_DiaWait wait(
            [&]() {
                QThread::msleep(200);
                done = true;
            },
            nullptr);
    }
    EXPECT_TRUE(done);
}

TEST_F(DialogTest, SmallDialogsOfTheSameLook)
{
    CComp_MoreDialog more(QStringLiteral("Choose"), nullptr);
    more.addBtn(QStringLiteral("first"));
    more.addBtn(QStringLiteral("second"));
    QSignalSpy clicked(&more, &CComp_MoreDialog::sigClick);
    QList<QPushButton*> buttons = more.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    more.show();
    // A click reports the button's own text through sigClick and closes the dialog with 1, so the
    // caller learns the choice from the signal and not from the result.
    click(buttons[1]);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toString(), QStringLiteral("second"));
    EXPECT_EQ(more.result(), 1);
    EXPECT_EQ(more.width(), 500);

    CComp_SimpMsgBox message(QStringLiteral("Text"), nullptr);
    QPushButton* ok = nullptr;
    // The button is found by its label, and the assertion after the loop stops the test before a
    // null pointer is clicked.
    for (QPushButton* b : message.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("确定"))
            ok = b;
    ASSERT_NE(ok, nullptr);
    message.show();
    click(ok);
    EXPECT_EQ(message.result(), 1);

    CComp_ProgressDialog progress(nullptr);
    EXPECT_EQ(progress.minimum(), 0);
    EXPECT_EQ(progress.maximum(), 100);
    // QProgressDialog by default holds back its window for four seconds; 0 makes it appear at
    // once.
    EXPECT_EQ(progress.minimumDuration(), 0);
    EXPECT_EQ(progress.labelText(), QStringLiteral("please wait..."));
}

// A job behind the progress dialog runs off the GUI thread: the GUI's timers
// fire while it works (the job waits for one).
TEST(ProgressWork, JobRunsOffTheGuiThreadWhileTheGuiKeepsTurning)
{
    std::atomic<bool> ticked{false};
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&]() { ticked = true; });
    tick.start(20);
    QThread* gui = QThread::currentThread();
    QThread* worker = nullptr;
    // The job returns true only if the timer fired, and the timer needs a running event loop in
    // this thread. A runWork() that merely blocked would come back with false after the 60 s
    // bound.
    const bool ok = CComp_ProgressDialog::runWork(
        QStringLiteral("job"),
        [&](const CComp_ProgressDialog::Progress& progress) {
            worker = QThread::currentThread();
            QElapsedTimer waited;
            waited.start();
            while (!ticked && waited.elapsed() < 60000)
                QThread::msleep(5);
            progress(50);
            // The job goes on for a moment after its report, so the GUI can handle the 50 while
            // the work is still running.
            QThread::msleep(50);
            // An atomic cannot be copied, so the flag is converted to a plain bool to be returned.
            return bool(ticked);
        },
        nullptr);
    EXPECT_TRUE(ok);
    EXPECT_NE(worker, gui);
}
