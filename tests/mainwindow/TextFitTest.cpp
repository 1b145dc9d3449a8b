// Every text of every button, strip label and box, measured in all four
// languages with the font and the room of the widget that shows it.
//
// A screen takes part by listing its places (TextSlot: room, font size by
// language, text ids) in kScreens below; the kit's boxes, the IO strip and
// the menu bar describe their own places. A translation must fit its place
// at the widget's own font size. A text that is given as it stands (the
// English column, and the rows whose four columns are fixed) may be drawn
// smaller by the widget, and must then fit at the size the widget falls back
// to. So must every text of a place whose widget fits any text into its
// room (TextSlot::drawnToFit).
//
// The test also writes pictures of the boxes and the strip in every language
// into text-fit/ of the build folder, for a look by eye.

#include "inspection/DrawROIWidget.h"
#include "inspection/InspectionTexts.h"
#include "inspection/RegionParaTable.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "records/StatisticsExport.h"
#include "records/StatisticsWidget.h"
#include "records/TemperatureChartWidget.h"
#include "settings/CustomIONameWidget.h"
#include "settings/IOWidget.h"
#include "settings/NetworkSettingDialog.h"
#include "settings/NetworkTexts.h"
#include "settings/Network_CardItem_SetDia.h"
#include "settings/PasswordTexts.h"
#include "settings/HelpWidget.h"
#include "settings/UpdateTexts.h"
#include "settings/v_SelectBox.h"
#include "settings/WidgetChangeCamera.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "startup/TextTable.h"
#include "startup/UpdateOutcomeTexts.h"
#include "startup/WizardPara.h"
#include "startup/WriteFailureTexts.h"
#include "tests/support/ScopedValue.h"
#include "widgets/BoxPainting.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ModifyTimeWidget.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/TextFit.h"
#include "widgets/WarnBox.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

const char* const kLangName[4] = {"zh", "en", "tw", "ja"};

// Rows whose four columns are given as they stand; the English column is
// given for every row of the table (0 to 616), not for texts added later.
const std::set<int> kGivenRows = {0, 1, 16, 121, 122, 123, 317, 357, 370, 614, 616};

bool isGiven(int id, int column)
{
    return (column == 1 && id <= 616) || kGivenRows.count(id) > 0;
}

// ---- the places of the texts ------------------------------------------------

// Messages of the shared message box, by the screens that show them.
const QVector<int> kMessages = {
    0,   1,   35,  36,  37,  39,  40,  65,  68,  107, 118, 119, 135, 145, 147, 160, 195, 232, 248, 257,
    258, 276, 277, 278, 279, 280, 282, 296, 309, 335, 361, 370, 371, 512, 544, kTextBoardSilent,
    kTextRegionsUnreadable, kTextRegionsNotSaved, kTextUpdateListingTooDeep,
    kTextStatisticsExportFailed, kTextUpdateCopyFailed, kTextUpdateNotAPackage, kTextNetBadAddress, kTextNetBadMask, kTextNetBadGateway,
    kTextNetBadDns, kTextNetBadSsid, kTextNetBadPassword, kTextNetBadPingTarget, kTextNetBadCardName,
    kTextPasswordTooLong, kTextPasswordHoldsNul, kTextNoRegionsForStep, kTextNoProductRegions, kTextNoProductRegionsPulse, kTextInputEdgeLost,
    kTextMonitorStopped,
    kTextTemplatesDamaged, kTextPictureNotSaved,
    kTextPackageDamaged, kTextPackageInconsistent, kTextPackageUnsafeName, kTextPackageLink, kTextPackageTooLarge,
    kTextPackageEmpty, kTextPackageUnsupported, kTextPackageNameClash, kTextPackageBadName, kTextPackageSpecialMode,
    kTextPackageDatabaseCompanion, kTextPackageKeptName,
    ParaGroupSwap::kTextNoSpace, ParaGroupSwap::kTextNoPermission, ParaGroupSwap::kTextRestorePending,
    ParaGroupSwap::kTextBackupPending, ParaGroupSwap::kTextSwapUnfinished, ParaGroupSwap::kTextParametersDamaged,
    kTextFileTooLarge, kTextCannotWrite, kTextBackupFailed, kTextReadOnly,
    kTextUpdateRefused, kTextUpdateRefusedPending, kTextUpdateUnfinished, kTextUpdateUnfinishedGone,
    kTextUpdateInstalledUnfinished, kTextUpdateOutcomeUnreadable, kTextUpdatePackageUnreadable,
    kTextUpdateNewerRefused, kTextUpdateNewerRefusedPending, kTextUpdateNewerUnfinished,
    kTextUpdateInstalled, kTextUpdateSetAside,
};

// Questions of the shared yes/no box.
const QVector<int> kQuestions = {
    38,  66,  67,  69,  72,  100, 102, 105, 108, 113, 116, 137, 138, 140, 144, 148, 234, 283, 284,
    285, 287, 291, 293, 294, 297, 318, 320, 323, 324, 354, 355, 360, 402, 447, 448, 454, 459, 527, 616,
};

TextSlots concat(std::initializer_list<TextSlots> lists)
{
    TextSlots all;
    for (const TextSlots& l : lists)
        all += l;
    return all;
}

TextSlots numberPadSlots()
{
    return {ColorButton::textSlot("number pad keys", QSize(100, 70), 3, {121, 157})};
}

TextSlots keyboardSlots()
{
    return {ColorButton::textSlot("keyboard keys", QSize(80, 65), 3, {121, 157, 158, 159, 441, 442})};
}

TextSlots allSlots()
{
    return concat({
        WarnBox::textSlots("message box", kMessages),
        ChooseBox::textSlots("yes/no box", 750, 370, kQuestions),
        ChooseBox::textSlots("yes/no box, factory reset", 750, 370, {551}, QStringLiteral("?")),
        ChooseBox::textSlots("full-screen yes/no box", 1920, 1080, {134}),
        ChooseBox::textSlots("date/time box", 750, 370, {121, 124}),
        PasswordBox::textSlots(),
        numberPadSlots(),
        keyboardSlots(),
        IOStatusWidget::textSlots(),
        IndexButton::textSlots(),
        TemperatureChartWidget::textSlots(),
        StatisticsWidget::textSlots(),
        DrawROIWidget::textSlots(),
        RegionParaTable::textSlots(),
        WizardParaWidget::textSlots(),
        IOWidget::textSlots(),
        CustomIONameWidget::textSlots(),
        HelpWidget::textSlots(),
        WidgetChangeCamera::textSlots(),
        v_SelectBox::textSlots(),
        NetworkSettingDialog::textSlots(),
        Network_CardItem_SetDia::textSlots(),
    });
}

// A label of a built widget is given as it stands when some given entry of
// its language reads so (or it is no text of the table at all, like a key).
bool givenText(const QString& label, int lang)
{
    bool inTable = false;
    for (int id = 0; id < 2048; ++id) {
        for (int column : {lang, 0}) {
            if (gaLanStr[id][column] != label)
                continue;
            inTable = true;
            if (isGiven(id, column))
                return true;
        }
    }
    return !inTable;
}

QString textOf(const TextSlot& slot, int id, int lang)
{
    const int column = slot.column >= 0 ? slot.column : lang;
    const QString text = gaLanStr[id][column];
    return text.isEmpty() ? text : text + slot.suffix;
}

QString describe(const QSize& s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

class TextFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTextTable();
        installCycleTexts();
        StatisticsExport::installTexts();
        installUpdateTexts();
        installNetworkTexts();
        installPasswordTexts();
        installInspectionTexts();
        ParaGroupSwap::installTexts();
        installWriteFailureTexts();
        installUpdateOutcomeTexts();
    }
    ScopedValue<int> lan_{gLan};
};

} // namespace

TEST_F(TextFitTest, TheKitFontIsInstalled)
{
    // Without it Qt measures a stand-in font and the widths say nothing.
    EXPECT_TRUE(QFontDatabase().families().contains(QStringLiteral("WenQuanYi Micro Hei")))
        << "install fonts-wqy-microhei";
    EXPECT_EQ(QFontInfo(TextFit::kitFont(40)).family(), QStringLiteral("WenQuanYi Micro Hei"));
}

// Texts added after the table are numbered by hand in several headers: two
// of them given one number would show one message where the other belongs.
TEST_F(TextFitTest, EveryMessageHasANumberOfItsOwn)
{
    std::set<int> seen;
    for (int id : kMessages)
        EXPECT_TRUE(seen.insert(id).second) << "text id " << id << " names two messages";
}

TEST_F(TextFitTest, EveryTextFitsItsPlaceInEveryLanguage)
{
    int measured = 0;
    for (const TextSlot& slot : allSlots()) {
        for (int id : slot.ids) {
            for (int lang = 0; lang < 4; ++lang) {
                const QString text = textOf(slot, id, lang);
                if (text.isEmpty())
                    continue;
                ++measured;
                const int column = slot.column >= 0 ? slot.column : lang;
                const QFont nominal = TextFit::kitFont(slot.pixelSize[lang]);
                const QSize room = slot.room[lang];
                const QSize size = TextFit::textSize(nominal, text);
                if (isGiven(id, column) || slot.drawnToFit) {
                    // Wrapped or drawn smaller where it must be, but never cut.
                    const TextFit::Layout drawn = TextFit::fit(nominal, text, room);
                    EXPECT_TRUE(TextFit::fits(drawn.font, text, room, drawn.flags))
                        << slot.where.toStdString() << ": text " << id << " " << kLangName[lang] << " needs "
                        << describe(TextFit::textSize(drawn.font, text, drawn.flags, room.width())).toStdString()
                        << " at " << drawn.font.pixelSize() << " px in " << describe(room).toStdString() << ": "
                        << text.toStdString();
                } else {
                    EXPECT_TRUE(TextFit::fits(nominal, text, room))
                        << slot.where.toStdString() << ": text " << id << " " << kLangName[lang] << " needs "
                        << describe(size).toStdString() << " at " << nominal.pixelSize() << " px in "
                        << describe(room).toStdString() << ": " << text.toStdString();
                }
            }
        }
    }
    EXPECT_GT(measured, 800);
}

// The kit's own screens, built in each language: every button shows its
// label whole, so a button that no place lists is measured too.
TEST_F(TextFitTest, KitButtonsShowTheirLabelsWhole)
{
    ScopedValue<int> w(gShowW, 1920), h(gShowH, 1080);
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        std::vector<std::unique_ptr<QWidget>> screens;
        screens.emplace_back(new WarnBox(nullptr));
        screens.emplace_back(new ChooseBox(nullptr, 750, 370));
        screens.emplace_back(new ModifyTimeWidget(nullptr));
        screens.emplace_back(new PasswordBox(nullptr));
        screens.emplace_back(new NumberInput(nullptr));
        screens.emplace_back(new NumCharInput(nullptr));
        int buttons = 0;
        for (const auto& screen : screens) {
            for (ColorButton* b : screen->findChildren<ColorButton*>()) {
                if (b->text().isEmpty())
                    continue;
                ++buttons;
                const QFont nominal = TextFit::kitFont(ColorButton::labelPixelSize(b->fontStyle(), lang));
                const QSize room = ColorButton::labelRoom(b->size());
                const TextFit::Layout drawn = TextFit::fit(nominal, b->text(), room);
                if (givenText(b->text(), lang))
                    EXPECT_TRUE(TextFit::fits(drawn.font, b->text(), room, drawn.flags))
                        << screen->metaObject()->className() << " " << kLangName[lang] << ": \""
                        << b->text().toStdString() << "\" is cut";
                else
                    EXPECT_TRUE(TextFit::fits(nominal, b->text(), room))
                    << screen->metaObject()->className() << " " << kLangName[lang] << ": \""
                    << b->text().toStdString() << "\" needs "
                    << describe(TextFit::textSize(nominal, b->text())).toStdString() << " in "
                    << describe(ColorButton::labelRoom(b->size())).toStdString();
            }
        }
        EXPECT_GT(buttons, 40) << kLangName[lang];
    }
}

// ---- the widgets' fallback: a text that does not fit is drawn smaller -------

namespace {

// A pixel of ink of the given colour (edges of glyphs are blended with the
// background).
bool isInk(QRgb p, QRgb colour)
{
    return qAbs(qRed(p) - qRed(colour)) < 60 && qAbs(qGreen(p) - qGreen(colour)) < 60 &&
           qAbs(qBlue(p) - qBlue(colour)) < 60;
}

// First and last column of the picture that hold ink.
std::pair<int, int> inkColumns(const QImage& image, QRgb colour)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isInk(image.pixel(x, y), colour)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// True when the first and the last column of ink both hold a vertical
// stroke of at least `run` pixels.
bool barsAtBothEnds(const QImage& image, QRgb colour, int run)
{
    const auto ink = inkColumns(image, colour);
    if (ink.first < 0)
        return false;
    const auto longestRun = [&](int x) {
        int best = 0;
        int current = 0;
        for (int y = 0; y < image.height(); ++y) {
            current = isInk(image.pixel(x, y), colour) ? current + 1 : 0;
            best = qMax(best, current);
        }
        return best;
    };
    return longestRun(ink.first) >= run && longestRun(ink.second) >= run;
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(QColor(40, 40, 40));
    // Only what the widget paints itself, over a dark ground.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// A label between two bars: drawn whole, its first and last columns of ink
// are the bars; cut off at both ends, they are pieces of the round letters.
const QString kBarredLabel = QStringLiteral("|oooooooooooo|");

TEST_F(TextFitTest, ButtonDrawsAnOverlongLabelSmallerInsteadOfCuttingIt)
{
    gLan = 1;
    const QSize size(150, 50);
    ASSERT_FALSE(TextFit::fits(TextFit::kitFont(22), kBarredLabel, ColorButton::labelRoom(size)));
    ColorButton button(kBarredLabel, nullptr, 3);
    button.resize(size);
    const QImage image = render(button);
    EXPECT_TRUE(barsAtBothEnds(image, qRgb(255, 255, 255), 10));
    const auto ink = inkColumns(image, qRgb(255, 255, 255));
    EXPECT_GE(ink.first, ColorButton::kLabelMargin - 1);
    EXPECT_LE(ink.second, size.width() - ColorButton::kLabelMargin);
}

TEST_F(TextFitTest, BoxesDrawAnOverlongLineSmallerInsteadOfCuttingIt)
{
    ScopedValue<int> w(gShowW, 1920), h(gShowH, 1080);
    gLan = 3;
    // Its second line is wider than the box at 40 px.
    const QString text = gaLanStr[1][3];
    ASSERT_FALSE(TextFit::fits(TextFit::kitFont(40), text, QSize(740, 246)));
    WarnBox warn(nullptr);
    warn.setText(text);
    ChooseBox choose(nullptr, 750, 370);
    choose.setText(text);
    for (QWidget* box : {static_cast<QWidget*>(&warn), static_cast<QWidget*>(&choose)}) {
        const QImage image = render(*box);
        // The text in red, inside the white frame.
        const auto ink = inkColumns(image.copy(0, 0, 750, 180), qRgb(255, 0, 0));
        ASSERT_GE(ink.first, 0) << box->metaObject()->className();
        EXPECT_GE(ink.first, 5) << box->metaObject()->className();
        EXPECT_LE(ink.second, 750 - 6) << box->metaObject()->className();
    }
}

// The message box's longest messages (five lines) end above its Confirm
// button, never behind it.
TEST_F(TextFitTest, MessageBoxTextEndsAboveItsConfirmButton)
{
    ScopedValue<int> w(gShowW, 1920), h(gShowH, 1080);
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        WarnBox warn(nullptr);
        warn.resize(750, 370);
        warn.setText(gaLanStr[ParaGroupSwap::kTextSwapUnfinished][lang]);
        // Only the box itself: the button's own label is not the message.
        warn.confirmButton()->hide();
        const QImage image = render(warn);
        int lowest = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (isInk(image.pixel(x, y), qRgb(255, 0, 0)))
                    lowest = y;
        ASSERT_GE(lowest, 0) << kLangName[lang];
        EXPECT_LT(lowest, warn.confirmButton()->geometry().top()) << kLangName[lang];
    }
}

// The start's message of an update that did not end well, as it is put
// together: the outcome with the longest package name and the reason (or the
// refusal of a refused package) fit the message box at its own font size in
// every language; with the longest
// detail shown (the system's words, or a long file name without a blank) it
// is drawn smaller, never below kSmallestOutcomePixels.
constexpr int kSmallestOutcomePixels = 24;

TEST_F(TextFitTest, UpdateOutcomeMessagesFitTheMessageBox)
{
    using UpdateOutcomeRecord::Outcome;
    using UpdateOutcomeRecord::Reason;
    const QSize room = BoxPainting::textRoom(WarnBox::textRect(QSize(750, 370)).size());
    const QFont nominal = TextFit::kitFont(BoxPainting::kTextPixelSize);
    const QString words = QStringLiteral(
        "the package does not fit the disk: up to pkg/f299, the entries need 302 blocks of 4096 bytes and 302 inodes; "
        "the disk has 256 blocks and 1000 inodes free");
    QString path;
    while (path.size() < kShownDetail + 20)
        path += QStringLiteral("pkg/lib/libinspection-core.so.4.2.1/");
    // Each reason, and each refusal of a refused package.
    using PackageCheck::Refusal;
    struct Why {
        Reason reason;
        Refusal refusal;
    };
    QList<Why> whys;
    for (Reason reason : {Reason::None, Reason::NoRoom, Reason::FileTooLarge, Reason::NoPermission, Reason::ReadOnly,
                          Reason::Unreadable})
        whys.append({reason, Refusal::None});
    const QList<Refusal> refusals = {Refusal::Damaged,     Refusal::Inconsistent,      Refusal::UnsafeName,
                                     Refusal::Link,        Refusal::TooLarge,          Refusal::Empty,
                                     Refusal::Unsupported, Refusal::NameClash,         Refusal::BadName,
                                     Refusal::SpecialMode, Refusal::DatabaseCompanion, Refusal::KeptName};
    for (Refusal refusal : refusals)
        whys.append({Reason::None, refusal});
    int measured = 0;
    int smallest = BoxPainting::kTextPixelSize;
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        for (Outcome outcome : {Outcome::Refused, Outcome::RefusedPending, Outcome::Unfinished, Outcome::UnfinishedGone,
                                Outcome::InstalledUnfinished}) {
            for (const Why& why : whys) {
                // A package installed and not removed was refused by no run.
                if (outcome == Outcome::InstalledUnfinished && why.refusal != Refusal::None)
                    continue;
                UpdateOutcomeRecord::Found found;
                found.state = UpdateOutcomeRecord::Found::State::Present;
                found.record = {outcome, why.reason, QStringLiteral("newupdate.tar.gz"), QString(), why.refusal};
                const QString bare = updateOutcomeMessage(found);
                ++measured;
                EXPECT_TRUE(TextFit::fits(nominal, bare, room))
                    << kLangName[lang] << " needs " << describe(TextFit::textSize(nominal, bare)).toStdString()
                    << " in " << describe(room).toStdString() << ": " << bare.toStdString();
                for (const QString& detail : {words, path}) {
                    found.record.detail = detail;
                    const QString full = updateOutcomeMessage(found);
                    const TextFit::Layout drawn = TextFit::fit(nominal, full, room);
                    EXPECT_TRUE(TextFit::fits(drawn.font, full, room, drawn.flags)) << full.toStdString();
                    EXPECT_GE(drawn.font.pixelSize(), kSmallestOutcomePixels)
                        << kLangName[lang] << ": " << full.toStdString();
                    smallest = qMin(smallest, drawn.font.pixelSize());
                }
            }
        }
    }
    EXPECT_EQ(measured, 4 * (5 * 6 + 4 * 12));
    // An installation that could not be finished, for each reason and
    // refusal, with the longest detail (not shown then), and a package placed
    // since, refused (set aside or pending) or not installed (for each
    // reason): drawn smaller, never below kSmallestOutcomePixels.
    struct Newer {
        bool setAside;
        bool unfinished;
        Reason reason;
    };
    QList<Newer> newers{{true, false, Reason::None}, {false, false, Reason::None}};
    for (const Why& why : whys) {
        if (why.refusal == Refusal::None)
            newers.append({false, true, why.reason});
    }
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        for (const Why& why : whys) {
            for (const Newer& newer : newers) {
                UpdateOutcomeRecord::Found found;
                found.state = UpdateOutcomeRecord::Found::State::Present;
                found.record = {Outcome::Unfinished, why.reason, QStringLiteral("newupdate.tar.gz"), path, why.refusal};
                found.record.newerPackage = QStringLiteral("newupdate.tar.xz");
                found.record.newerSetAside = newer.setAside;
                found.record.newerRefusal = newer.unfinished ? Refusal::None : Refusal::Link;
                found.record.newerUnfinished = newer.unfinished;
                found.record.newerReason = newer.reason;
                found.record.newerDetail = words;
                const QString full = updateOutcomeMessage(found);
                const TextFit::Layout drawn = TextFit::fit(nominal, full, room);
                EXPECT_TRUE(TextFit::fits(drawn.font, full, room, drawn.flags)) << full.toStdString();
                EXPECT_GE(drawn.font.pixelSize(), kSmallestOutcomePixels) << kLangName[lang] << ": " << full.toStdString();
                smallest = qMin(smallest, drawn.font.pixelSize());
            }
        }
    }
    std::printf("the smallest font of the update messages with a detail: %d px\n", smallest);
}

TEST_F(TextFitTest, StripDrawsAnOverlongNameSmallerInsteadOfCuttingIt)
{
    // A name from name.txt is the operator's own text.
    const QString name = QStringLiteral("|ooooooooo|");
    ASSERT_FALSE(TextFit::fits(TextFit::kitFont(IOStatusWidget::kNamePixelSize), name, IOStatusWidget::nameBox()));
    ScopedValue<QString> entry(gaName[0], name);
    IOStatusWidget strip(nullptr);
    strip.resize(1100, IOStatusWidget::kHeight);
    // The box under the first lamp, x 7 to 86.
    const QImage box = render(strip).copy(7, IOStatusWidget::kHeight - 23, 80, 20);
    EXPECT_TRUE(barsAtBothEnds(box, qRgb(0, 255, 255), 8));
}

// ---- pictures for a look by eye ----------------------------------------------

namespace {

QString pictureFolder()
{
    const QString dir = QStringLiteral(TEXT_FIT_PICTURES);
    QDir().mkpath(dir);
    return dir;
}

QPixmap lampPicture(const QColor& colour)
{
    QPixmap lamp(80, 80);
    lamp.fill(Qt::transparent);
    QPainter p(&lamp);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(8, 4, 64, 64);
    return lamp;
}

// Several boxes of one kind stacked into one picture.
void saveSheet(const QString& file, const std::vector<QImage>& images)
{
    if (images.empty())
        return;
    int height = 0;
    for (const QImage& i : images)
        height += i.height() + 10;
    QImage sheet(images.front().width(), height, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter p(&sheet);
    int y = 0;
    for (const QImage& i : images) {
        p.drawImage(0, y, i);
        y += i.height() + 10;
    }
    p.end();
    EXPECT_TRUE(sheet.save(file)) << file.toStdString();
}

} // namespace

TEST_F(TextFitTest, WritesPicturesOfTheBoxesAndTheStrip)
{
    ScopedValue<int> w(gShowW, 1920), h(gShowH, 1080);
    QPixmap on = lampPicture(Qt::green);
    QPixmap off = lampPicture(Qt::darkGray);
    ScopedValue<QPixmap*> lamp0(gpPixmapOUT[0], &off), lamp1(gpPixmapOUT[1], &on);
    const QString dir = pictureFolder();

    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        std::vector<QImage> messages;
        WarnBox warn(nullptr);
        for (int id : {1, 118, 119, 135, 248, 257, 361, 371, int(kTextBoardSilent), int(kTextRegionsUnreadable),
                       int(kTextRegionsNotSaved)}) {
            warn.setText(gaLanStr[id][lang]);
            messages.push_back(render(warn));
        }
        saveSheet(QStringLiteral("%1/messages_%2.png").arg(dir, kLangName[lang]), messages);

        std::vector<QImage> questions;
        ChooseBox choose(nullptr, 750, 370);
        for (int id : {102, 105, 137, 284, 179, 555}) {
            choose.setText(gaLanStr[id][lang]);
            questions.push_back(render(choose));
        }
        choose.setText(gaLanStr[551][lang] + QStringLiteral("?"));
        questions.push_back(render(choose));
        saveSheet(QStringLiteral("%1/questions_%2.png").arg(dir, kLangName[lang]), questions);

        // The strip with the default names of each machine mode.
        std::vector<QImage> strips;
        for (const auto& mode : kIoNameTextIds) {
            for (int i = 0; i < 8; ++i)
                gaName[i] = gaLanStr[mode[i]][lang];
            IOStatusWidget strip(nullptr);
            strip.resize(gShowW, IOStatusWidget::kHeight);
            strips.push_back(render(strip));
        }
        saveSheet(QStringLiteral("%1/iostrip_%2.png").arg(dir, kLangName[lang]), strips);

        // Buttons of every place, one row per place.
        std::vector<QImage> rows;
        for (const TextSlot& slot : concat({IndexButton::textSlots(), WizardParaWidget::textSlots()})) {
            if (!slot.where.contains(QLatin1String("button")))
                continue; // check boxes, labels and headings
            const QSize button(slot.room[lang].width() + 2 * ColorButton::kLabelMargin, slot.room[lang].height());
            const int perRow = 1900 / (button.width() + 4);
            for (int first = 0; first < slot.ids.size(); first += perRow) {
                QImage row(1900, button.height(), QImage::Format_RGB32);
                row.fill(Qt::black);
                QPainter p(&row);
                for (int k = first; k < slot.ids.size() && k < first + perRow; ++k) {
                    ColorButton b(gaLanStr[slot.ids[k]][lang], nullptr, slot.pixelSize[lang] >= 30 ? 4 : 3);
                    b.resize(button);
                    QImage face(button, QImage::Format_RGB32);
                    face.fill(QColor(0, 90, 160));
                    b.render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
                    p.drawImage((k - first) * (button.width() + 4), 0, face);
                }
                p.end();
                rows.push_back(row);
            }
        }
        saveSheet(QStringLiteral("%1/buttons_%2.png").arg(dir, kLangName[lang]), rows);
    }
    for (int i = 0; i < 8; ++i)
        gaName[i].clear();
}
