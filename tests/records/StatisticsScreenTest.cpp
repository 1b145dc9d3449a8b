// The statistics screen over a real statistics store: its tabs and pages, the
// day list, what the pages show for the current and for an archived day, the
// export to a drive, and pictures of the screen in the four languages.

#include "records/CamereaTabWidget.h"
#include "records/CameraStatisticsWidget.h"
#include "records/Histogram.h"
#include "records/ResStatisticsParam.h"
#include "records/StatisticsExport.h"
#include "records/StatisticsWidget.h"
#include "startup/SharedPictures.h"
#include "startup/TextTable.h"
#include "startup/WriteFailureTexts.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/records/StatisticsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/StoreFiles.h"
#include "tools/DemoPictures.h"
#include "widgets/BoxResponder.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Runs a real store and a real screen against each other inside the folder that StatisticsFolder
// prepares. The fixture owns the store and the two message boxes and publishes them through the
// kit's global pointers; open() then builds a screen and hooks it to the store's resultCounted
// callback. From there a test feeds results in with Add(hour, ok, camera, step), picks a page or a
// day and compares the texts and chart values. Exports are answered by a scripted responder, which
// has to be installed before SlotExportData is called.
class StatisticsScreenTest : public StatisticsFolder {
protected:
    // The folder comes first because the store opens its files by relative name as soon as it is
    // constructed. The global pointers are set last, once the objects they point to exist.
    void SetUp() override
    {
        StatisticsFolder::SetUp();
        fillTextTable();
        store = std::make_unique<ResStatisticsParam>();
        gpResStatisticsParam = store.get();
        warn = std::make_unique<WarnBox>(nullptr);
        choose = std::make_unique<ChooseBox>(nullptr, 750, 370);
        gpWarnBox = warn.get();
        gpChooseBox = choose.get();
    }
    // Takes things down in reverse: the screen goes before the store it shows, and the store
    // before the folder, because the store lets go of its database file only when it is destroyed.
    // The globals are cleared first so that none is left pointing at a destroyed store.
    void TearDown() override
    {
        BoxResponder::install(nullptr);
        screen.reset();
        gpWarnBox = nullptr;
        gpChooseBox = nullptr;
        gpResStatisticsParam = nullptr;
        store.reset();
        StatisticsFolder::TearDown();
    }
    // The callback looks up the screen member at each call, so after a second open() it reaches
    // the new screen. The returned reference is valid until the next open() or TearDown.
    StatisticsWidget& open()
    {
        // Without this the assignment below would construct the new screen while the old one still
        // exists.
        screen.reset();
        screen = std::make_unique<StatisticsWidget>();
        store->resultCounted = [this] { screen->checkUpdate(); };
        screen->updateList();
        return *screen;
    }
    // Takes tab positions, not camera or step numbers: position 0 is the sum and the real ones
    // follow, so page(1, 2) is camera 0 with step 1. It also switches the visible tabs to that
    // page.
    CameraStatisticsWidget* page(int cameraTab, int stepTab) const
    {
        screen->cameraTabs()->setCurrentIndex(cameraTab);
        CamereaTabWidget* tab = screen->cameraTab(cameraTab);
        tab->setCurrentIndex(stepTab);
        return tab->page(stepTab);
    }
    // An ASSERT that fails in here leaves only this helper, and the calling test goes on. A day
    // can be added once per test, since QFile::copy refuses to overwrite an existing file.
    void addArchive(const QString& day, int okAtNine)
    {
        const QString file = dir->file(QStringLiteral("ResStatistics/%1.db").arg(day));
        ASSERT_TRUE(QFile::copy(QStringLiteral("ResStatisticsNULL.db"), file));
        // Nine zeros fill hours 0 to 8, so the given number lands in hour 9; the hours left out
        // read as 0. The row is that of camera 0, step 0.
        ASSERT_TRUE(setRow(file, QStringLiteral("C0_D0"), QStringLiteral("0 0 0 0 0 0 0 0 0 %1 ").arg(okAtNine),
                           QString()));
    }

    // Language 1 is English, which the tab names expected below rely on.
    ScopedValue<int> lan_{gLan, 1};
    // The picture test expects a grab of exactly this width and the height below.
    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
    // Members are destroyed in reverse order, so the screen, declared last, would still go before
    // the store if TearDown had not released it.
    std::unique_ptr<ResStatisticsParam> store;
    std::unique_ptr<WarnBox> warn;
    std::unique_ptr<ChooseBox> choose;
    std::unique_ptr<StatisticsWidget> screen;
};

// Keeps the tab order, so one comparison checks the number, the order and the texts of the tabs.
QStringList tabNames(const QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        names << tabs->tabText(i);
    return names;
}

} // namespace

TEST_F(StatisticsScreenTest, TwoCamerasWithTwoStepsGiveThreeTabsOfThreePages)
{
    StatisticsWidget& s = open();
    EXPECT_EQ(tabNames(s.cameraTabs()),
              (QStringList{QStringLiteral("All Camera"), QStringLiteral("Camera 1"), QStringLiteral("Camera 2")}));
    // Index 8 stands for the sum, as in the stored row C8_D8. Real cameras count from 0, so the
    // tab "Camera 1" has camera 0.
    const int cameras[] = {8, 0, 1};
    for (int t = 0; t < 3; ++t) {
        CamereaTabWidget* tab = s.cameraTab(t);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tabNames(tab), (QStringList{QStringLiteral("All detect"), QStringLiteral("Prod"), QStringLiteral("Mold")}));
        const int steps[] = {8, 0, 1};
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(tab->page(p)->camera(), cameras[t]);
            EXPECT_EQ(tab->page(p)->detection(), steps[p]);
        }
    }
}

TEST_F(StatisticsScreenTest, ArchivedDaysAreListedNewestFirstBelowTheCurrentDay)
{
    // Added oldest first and before open(), which reads the list; the expected order is therefore
    // not simply the order of adding.
    addArchive(QStringLiteral("2024-05-01"), 1);
    addArchive(QStringLiteral("2024-05-02"), 2);
    StatisticsWidget& s = open();
    QStringList rows;
    for (int i = 0; i < s.dayList()->count(); ++i)
        rows << s.dayList()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("2026-03-10"), QStringLiteral("2024-05-02"),
                                 QStringLiteral("2024-05-01")}));
    EXPECT_EQ(s.dayList()->currentRow(), 0);
}

// While the current day is shown a result appears at once; an archived day
// stays as it is; clicking the current day again shows the live counts.
TEST_F(StatisticsScreenTest, PagesFollowTheCurrentDayOnly)
{
    addArchive(QStringLiteral("2026-03-09"), 7);
    StatisticsWidget& s = open();
    CameraStatisticsWidget* all = page(0, 0);
    store->Add(9, true, 0, 0);
    store->Add(21, false, 1, 1);
    // The values are day OK, day NG, night OK, night NG, total, NG total and NG rate. Hour 9 is a
    // day OK and hour 21 a night NG, which gives 1 NG of 2, or 50%.
    EXPECT_EQ(all->values(), (QStringList{"1", "0", "0", "1", "2", "1", "50%"}));
    // The day chart starts at hour 8 and the night chart at hour 20, so index 1 is hour 9 here and
    // hour 21 in the next line.
    EXPECT_EQ(all->dayChart()->okValues().value(1), 1);
    EXPECT_EQ(all->nightChart()->ngValues().value(1), 1);

    s.dayList()->setCurrentRow(1);
    // Selecting a row in code is no mouse click, so the item is handed to UpdateRecord directly.
    s.UpdateRecord(s.dayList()->item(1));
    EXPECT_EQ(all->values(), (QStringList{"7", "0", "0", "0", "7", "0", "0%"}));
    // Counted in the store although the page must not move; it turns up as the day NG once the
    // current day is shown again.
    store->Add(10, false, 0, 0);
    EXPECT_EQ(all->values(), (QStringList{"7", "0", "0", "0", "7", "0", "0%"}));

    s.dayList()->setCurrentRow(0);
    s.UpdateRecord(s.dayList()->item(0));
    // The NG of hour 10 has joined the first two results: 2 NG of 3 is 66.67%.
    EXPECT_EQ(all->values(), (QStringList{"1", "1", "0", "1", "3", "2", "66.67%"}));
}

// A day the store archived itself (one file with a rollback journal) is read
// without being changed, and so is a day an earlier version archived in WAL
// mode: nothing is made beside it (a "-shm" index would be mapped into
// memory, which a full disk cannot always back).
TEST_F(StatisticsScreenTest, DayArchivedByTheStoreIsShown)
{
    store->Add(9, true, 0, 1);
    store->Add(20, false, 1, 1);
    // 08:00 of the next date starts a new statistics day, so the Add that follows archives
    // 2026-03-10 before it counts.
    setNow(at(3, 11, 8));
    store->Add(8, true, 1, 0);
    // The store saves when control returns to the event loop, so the new day's result is written
    // here.
    QCoreApplication::processEvents();
    StatisticsWidget& s = open();
    ASSERT_EQ(s.dayList()->count(), 2);
    EXPECT_EQ(s.dayList()->item(1)->text(), QStringLiteral("2026-03-10"));
    CameraStatisticsWidget* mould = page(0, 2);
    // The new day's only result belongs to step 0, while this page sums step 1 over the cameras.
    EXPECT_EQ(mould->values(), (QStringList{"0", "0", "0", "0", "0", "0", "0%"}));
    s.dayList()->setCurrentRow(1);
    s.UpdateRecord(s.dayList()->item(1));
    EXPECT_EQ(mould->values(), (QStringList{"1", "0", "0", "1", "2", "1", "50%"}));
    // Read while the archived day is on screen, so the comparison below also covers leaving that
    // day.
    const QByteArray archived = dir->read(QStringLiteral("ResStatistics/2026-03-10.db"));
    s.dayList()->setCurrentRow(0);
    s.UpdateRecord(s.dayList()->item(0));
    EXPECT_EQ(dir->read(QStringLiteral("ResStatistics/2026-03-10.db")), archived);
    EXPECT_EQ(StoreFiles::notOneFile(dir->file(QStringLiteral("ResStatistics/2026-03-10.db"))), QString());
    EXPECT_EQ(mould->values(), (QStringList{"0", "0", "0", "0", "0", "0", "0%"}));

    addArchive(QStringLiteral("2026-03-09"), 6);
    const QString earlier = dir->file(QStringLiteral("ResStatistics/2026-03-09.db"));
    ASSERT_TRUE(toWalMode(earlier));
    // Taken after the switch to WAL mode, which itself changes the file.
    const QByteArray earlierBytes = dir->read(QStringLiteral("ResStatistics/2026-03-09.db"));
    // The archive was added while the screen was open, so the list has to be read again; the day
    // then sits in row 2, below 2026-03-11 and 2026-03-10.
    s.updateList();
    ASSERT_EQ(s.dayList()->item(2)->text(), QStringLiteral("2026-03-09"));
    CameraStatisticsWidget* all = page(0, 0);
    s.dayList()->setCurrentRow(2);
    s.UpdateRecord(s.dayList()->item(2));
    EXPECT_EQ(all->values(), (QStringList{"6", "0", "0", "0", "6", "0", "0%"}));
    EXPECT_EQ(dir->read(QStringLiteral("ResStatistics/2026-03-09.db")), earlierBytes);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(earlier + QLatin1String(suffix))) << suffix << " made beside the archive";
}

TEST_F(StatisticsScreenTest, NgRateOfADayWithoutResultsIsZero)
{
    open();
    EXPECT_EQ(page(1, 2)->values().last(), QStringLiteral("0%"));
    // The arguments are the NG count and the total. A total of 0 must not be divided by, and whole
    // percentages carry no decimals.
    EXPECT_EQ(CameraStatisticsWidget::ngRateText(0, 0), QStringLiteral("0%"));
    EXPECT_EQ(CameraStatisticsWidget::ngRateText(1, 3), QStringLiteral("33.33%"));
    EXPECT_EQ(CameraStatisticsWidget::ngRateText(3, 3), QStringLiteral("100%"));
}

TEST_F(StatisticsScreenTest, ChartsShowTheShiftsHours)
{
    open();
    CameraStatisticsWidget* p = page(2, 1);
    EXPECT_EQ(p->nightChart()->labels(), (QList<int>{20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(p->dayChart()->labels(), (QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(p->nightChart()->largest(), 0);
    store->Add(3, true, 1, 0);
    store->Add(3, true, 1, 0);
    store->Add(22, false, 1, 0);
    // The night runs from 20 to 23 and on from 0 to 7, so hour 3 is index 7 and hour 22 is index
    // 2.
    EXPECT_EQ(p->nightChart()->okValues(), (QList<int>{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(p->nightChart()->ngValues(), (QList<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p->nightChart()->largest(), 2);
}

// The export writes the shown day to the drive and says so only when the
// file is there; otherwise it reports the failure.
TEST_F(StatisticsScreenTest, ExportWritesTheDayToTheDriveOrReportsTheFailure)
{
    const QString drive = dir->file(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(drive));
    // The search for a drive is a replaceable function, so a plain folder can play the drive.
    ScopedValue<std::function<QString()>> find(StatisticsWidget::findDrive, [&] { return drive; });
    RecordingSystemPort::current().allow(QStringLiteral("exec: sync")).allow(QStringLiteral("re:^exec: umount .*"));
    StatisticsWidget& s = open();
    store->Add(9, true, 1, 0);
    store->Add(23, false, 0, 1);
    s.show();

    auto responder = std::make_unique<ScriptedBoxResponder>();
    // Answer 1 in the ChooseBox agrees to the export; the WarnBox must then show the success text.
    responder->expect(QStringLiteral("ChooseBox"), 1, tr_id(324)).expect(QStringLiteral("WarnBox"), 0, tr_id(147));
    // Installing moves the responder away, so a plain pointer is kept for reading its prompts
    // afterwards.
    ScriptedBoxResponder* script = responder.get();
    BoxResponder::install(std::move(responder));
    s.SlotExportData();
    EXPECT_EQ(script->prompts().size(), 2) << script->prompts().join(QLatin1Char('|')).toStdString();
    QFile file(drive + QStringLiteral("/2026-03-10_09.00.00.xls"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // One heading, 18 rows (three camera choices, three step choices, OK and NG each) and the
    // empty piece after the last line break make 20.
    EXPECT_EQ(lines.size(), 1 + 3 * 3 * 2 + 1);
    EXPECT_TRUE(lines.value(1).startsWith("2026-03-10\tall\tall\tOK\t"));
    // Only the result of hour 9 counts in this row; the one of hour 23 is NG and belongs to the NG
    // row.
    EXPECT_TRUE(lines.value(1).endsWith("\t1\t0\t1")) << lines.value(1).toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("2026-03-10_09.00.00"))) << "the local file is moved";
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(RecordingSystemPort::current().count(QStringLiteral("re:^exec: umount .*")), 1);

    // The drive is gone (not a folder any more): the failure is reported.
    ASSERT_TRUE(QDir(drive).removeRecursively());
    // The path still exists, but as a file, so nothing can be created below it.
    ASSERT_TRUE(dir->write(QStringLiteral("drive"), "not a folder"));
    responder = std::make_unique<ScriptedBoxResponder>();
    responder->expect(QStringLiteral("ChooseBox"), 1)
        .expect(QStringLiteral("WarnBox"), 0, tr_id(kTextStatisticsExportFailed));
    script = responder.get();
    BoxResponder::install(std::move(responder));
    s.SlotExportData();
    EXPECT_EQ(script->prompts().size(), 2) << script->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(script->prompts().join(QLatin1Char('|')).contains(tr_id(147)));
}

// A drive that fills part-way through the export (played by the file size
// limit) names why on the screen, in the screen's language, and in the log;
// nothing of the export is left on the drive.
TEST_F(StatisticsScreenTest, ExportOntoADriveThatFillsPartWayNamesTheReason)
{
    const QString drive = dir->file(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(drive));
    ScopedValue<std::function<QString()>> find(StatisticsWidget::findDrive, [&] { return drive; });
    RecordingSystemPort::current().allow(QStringLiteral("exec: sync")).allow(QStringLiteral("re:^exec: umount .*"));
    StatisticsWidget& s = open();
    store->Add(9, true, 1, 0);
    s.show();
    for (int lan = 0; lan < 4; ++lan) {
        SCOPED_TRACE(lan);
        ScopedValue<int> language(gLan, lan);
        // Built after the language is set, so the expected message is in the language of this
        // turn.
        const QString told = withWriteFailure(tr_id(kTextStatisticsExportFailed),
                                              WriteFailure{WriteFailure::Reason::FileTooLarge, QString()});
        // Makes sure the expected message really carries the reason; otherwise the general failure
        // text alone could satisfy the test.
        ASSERT_TRUE(told.contains(tr_id(kTextFileTooLarge)));
        auto responder = std::make_unique<ScriptedBoxResponder>();
        responder->expect(QStringLiteral("ChooseBox"), 1, tr_id(324)).expect(QStringLiteral("WarnBox"), 0, told);
        ScriptedBoxResponder* script = responder.get();
        BoxResponder::install(std::move(responder));
        LogCapture log;
        {
            // 200 bytes leave about 11 for each of the 18 rows, while the start of the first row
            // alone takes 22. The limit ends with this block, so it does not touch what the test
            // writes later.
            ScopedFileSizeLimit fills(200);
            ASSERT_TRUE(fills.active());
            s.SlotExportData();
        }
        EXPECT_EQ(script->prompts().size(), 2) << script->prompts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("File too large")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Unknown error")), 0);
        // Hidden files are listed too, so a partly written file under a dotted name would also be
        // found.
        EXPECT_EQ(QDir(drive).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(StatisticsScreenTest, ExportWithoutDriveEndsWhenTheOperatorGivesUp)
{
    ScopedValue<std::function<QString()>> find(StatisticsWidget::findDrive, [] { return QString(); });
    StatisticsWidget& s = open();
    s.show();
    auto responder = std::make_unique<ScriptedBoxResponder>();
    // With no drive found a second question follows; answering it with 0 gives up, and the screen
    // stays hidden, unlike after a no to the first question.
    responder->expect(QStringLiteral("ChooseBox"), 1, tr_id(324)).expect(QStringLiteral("ChooseBox"), 0, tr_id(320));
    ScriptedBoxResponder* script = responder.get();
    BoxResponder::install(std::move(responder));
    s.SlotExportData();
    EXPECT_EQ(script->prompts().size(), 2);
    EXPECT_FALSE(s.isVisible());
    // No export file may stay behind in the working folder either; its name would begin with the
    // year.
    EXPECT_TRUE(QDir().entryList({QStringLiteral("2026-*")}).isEmpty());
}

TEST_F(StatisticsScreenTest, ExportAnsweredNoShowsTheScreenAgain)
{
    StatisticsWidget& s = open();
    s.show();
    auto responder = std::make_unique<ScriptedBoxResponder>();
    responder->expect(QStringLiteral("ChooseBox"), 0, tr_id(324));
    BoxResponder::install(std::move(responder));
    s.SlotExportData();
    EXPECT_TRUE(s.isVisible());
    s.SlotConfirm();
    EXPECT_FALSE(s.isVisible());
}

// Pictures of the screen with some counts, in every language, for a look
// by eye: statistics-screen/ in the build folder.
TEST_F(StatisticsScreenTest, PicturesInEveryLanguage)
{
    // Indexed by the value of gLan, so the order must match the language numbers.
    const char* const names[4] = {"zh", "en", "tw", "ja"};
    const QString folder = QStringLiteral(STATISTICS_PICTURES);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The buttons' own pictures.
    ASSERT_TRUE(DemoPictures::writeAll(QStringLiteral("images")));
    SharedPictures::load(QStringLiteral("./images/"));
    // Each hour gets between 1 and 11 OK results, hour 3 for example 21 % 11 + 1 = 11, so the bars
    // differ in height. Every third hour adds one NG at camera 1, step 1.
    for (int h = 0; h < 24; ++h) {
        for (int n = 0; n < (h * 7) % 11 + 1; ++n)
            store->Add(h, true, h % 2, n % 2);
        if (h % 3 == 0)
            store->Add(h, false, 1, 1);
    }
    for (int lang = 0; lang < 4; ++lang) {
        // Set before open(), so a new screen is built for each language; lan_ puts the old value
        // back after the test.
        gLan = lang;
        StatisticsWidget& s = open();
        s.show();
        const QImage image = s.grab().toImage();
        EXPECT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_TRUE(image.save(QStringLiteral("%1/statistics_%2.png").arg(folder, QLatin1String(names[lang]))));
        // Tab 2 with page 2 is camera 1, step 1, the page that holds the NG results.
        screen->cameraTabs()->setCurrentIndex(2);
        screen->cameraTab(2)->setCurrentIndex(2);
        EXPECT_TRUE(s.grab().toImage().save(
            QStringLiteral("%1/statistics_%2_camera2.png").arg(folder, QLatin1String(names[lang]))));
    }
}
