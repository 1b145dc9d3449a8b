/*
 * Builds a table-driven screen whose pages all live in one set of child widgets, and paints the
 * headings between them. The constructor creates the controls, then the buttons with their
 * connections, and only then calls DoChangePage for the first time. A page slot sets page_ and
 * calls DoChangePage, which decides the visibility of each widget and asks for a repaint, and
 * paintEvent draws the headings for the same page_. Two keys tie the parts together: controls_
 * runs parallel to the rows of ParamMap::controls(), and buttons are found by text id. textSlots
 * lists the room each text has, with sizes that must match the construction and painting code.
 */
#include "settings/WizardParaWidget.h"

#include "inspection/FailImageHandover.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/IOWidget.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CheckBox.h"
#include "widgets/ChooseBox.h"
#include "widgets/ChooseCaliNumWidget.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"
#include "widgets/ModifyTimeWidget.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/KitGlobals.h"
#include "widgets/TextFit.h"

#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTableView>
#include <QTimer>

using ParamMap::Control;
using ParamMap::Kind;
using ParamMap::Shown;

namespace {

constexpr int kPageButtonY = 845;
constexpr int kComboItemHeight = 50;
constexpr int kEditTopGap = 5;
constexpr int kGroupItemHeight = 60;
constexpr int kFaceButtonKey = -2; // the face button: a face login text, not a common one
// In the page column this keeps a button visible whatever page_ is. pageOfButton also returns it
// for an id that is not in the table.
constexpr int kButtonPageAll = -1;

// The buttons of the pages: text id, page, place.
struct ButtonPlace {
    // Serves twice: it selects the caption and is the key by which button() finds the widget, so
    // no two rows may share it.
    int textId;
    int page;
    int x, y, w, h;
};

// Button 171 is not in this table because its place depends on the language. createButtons adds it
// from passwordRow, and DoChangePage names its page explicitly.
const ButtonPlace kPageButtons[] = {
    {215, kButtonPageAll, 45, kPageButtonY, 210, 90},   {128, kButtonPageAll, 345, kPageButtonY, 210, 90},
    {262, kButtonPageAll, 645, kPageButtonY, 210, 90},  {266, kButtonPageAll, 945, kPageButtonY, 210, 90},
    {205, kButtonPageAll, 1245, kPageButtonY, 210, 90}, {121, kButtonPageAll, 1545, kPageButtonY, 210, 90},
    {172, ParamMap::Common, 1640, 110, 150, 55},        {209, ParamMap::Common, 1640, 240, 150, 55},
    {526, ParamMap::Camera, 220, 60, 120, 60},          {500, ParamMap::Camera, 350, 60, 120, 60},
    {300, ParamMap::Camera, 650, 60, 120, 60},          {163, ParamMap::Camera, 780, 60, 120, 60},
    {396, ParamMap::Camera, 1550, 60, 200, 55},         {182, ParamMap::Advance, 297, 115, 150, 60},
    {183, ParamMap::Advance, 297, 180, 150, 60},        {184, ParamMap::Advance, 297, 245, 150, 60},
    {326, ParamMap::Advance, 560, 115, 150, 60},        {325, ParamMap::Advance, 560, 180, 150, 60},
    {401, ParamMap::Advance, 560, 245, 150, 60},        {206, ParamMap::Advance, 720, 115, 150, 60},
    {210, ParamMap::Advance, 720, 180, 150, 60},        {458, ParamMap::Advance, 720, 245, 150, 60},
    {551, ParamMap::Advance, 1630, 225, 150, 50},       {615, ParamMap::Advance, 1630, 280, 150, 50},
    {kFaceButtonKey, ParamMap::Advance, 1630, 335, 150, 50},
};

// The password row of the Advance page: the entries and the button.
struct PasswordRow {
    // Left edge of the first entry, and the width that both entries share.
    int x, width;
};
// The row fills the same span in both cases: 1020 + 2 * 250 + 100 and 1130 + 2 * 195 + 100 both
// end at 1620. What the entries lose in width goes to the labels in front of them.
PasswordRow passwordRow() { return gLan == 3 ? PasswordRow{1130, 195} : PasswordRow{1020, 250}; }
constexpr int kPasswordY = 115;
constexpr int kPasswordGap = 100;

QFont kitFont(int px) { return TextFit::kitFont(px); }

// An unknown id counts as a button of all pages, so a button added outside kPageButtons stays
// visible everywhere unless DoChangePage treats it separately.
int pageOfButton(int textId)
{
    for (const ButtonPlace& b : kPageButtons)
        if (b.textId == textId)
            return b.page;
    return kButtonPageAll;
}

// An edit box's label is narrow: a long text is drawn smaller or wrapped
// rather than cut off.
void fitLabel(QLabel* label)
{
    // Font and wrapping come from one layout and must be applied together, since the font size was
    // chosen for that way of breaking the text. The label needs its final text before this call.
    const TextFit::Layout layout = TextFit::fit(label->font(), label->text(), label->size());
    label->setFont(layout.font);
    label->setWordWrap((layout.flags & Qt::TextWordWrap) != 0);
}

void styleCombo(ComboBox* box, int itemHeight)
{
    box->setFont(kitFont(25));
    box->setItemHeight(itemHeight);
}

} // namespace

WizardParaWidget::WizardParaWidget(ViZiDorivo* parent) : QWidget(parent)
{
    // QRect built from two points includes both corners, hence the 899 and 474: 899 + 900 + 1
    // gives 1800 wide and 474 + 475 + 1 gives 950 high. On a 1920 x 1080 display the top left
    // corner is at 60, 65.
    setGeometry(QRect(QPoint(gShowW / 2 - 900, gShowH / 2 - 475), QPoint(gShowW / 2 + 899, gShowH / 2 + 474)));
    // The controls must exist before the buttons are created, because createButtons also connects
    // the combos and the day list made here.
    createControls();
    createButtons();

    autoExposeTimer = new QTimer(this);
    connect(autoExposeTimer, &QTimer::timeout, this, &WizardParaWidget::SlotAutoExposeTimeTimeout);

    // Qt replaces a connection when addDatabase is called again with the same name, which would
    // invalidate queries and models still using it. The test keeps an existing "dbList"
    // connection.
    if (!QSqlDatabase::contains(QStringLiteral("dbList")))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbList"));
    ioWidget = new IOWidget(this);

    // These two boxes get no parent here and belong to the unique_ptr members, unlike the other
    // widgets, which are children of this screen and are deleted by Qt.
    timeBox_.reset(new ModifyTimeWidget(nullptr));
    calibrationBox_.reset(new ChooseCaliNumWidget(nullptr));

    // The path is relative, so the groups are looked for under the working directory of the
    // process. mkpath(".") creates groupDir itself, with any parents it lacks.
    groupDir = QDir(QStringLiteral("./paraGroup"));
    if (!groupDir.exists())
        groupDir.mkpath(QStringLiteral("."));
    ParaGroupUpdateList();
    DoChangePage();
    // The hook captures this, so it must not outlive the screen; the destructor clears it.
    if (parent)
        parent->finishSettingsWork = [this] { finishRetrain(); };
}

// Defined here rather than in the header because unique_ptr needs the complete types of the two
// boxes to delete them, and the header only declares those classes.
WizardParaWidget::~WizardParaWidget()
{
    // While the window itself goes, it is no longer a ViZiDorivo here and
    // its hook goes with it.
    if (auto* w = qobject_cast<ViZiDorivo*>(parentWidget()))
        w->finishSettingsWork = nullptr;
}

// Hides QWidget::window() inside this class: it returns the global main window, not the top-level
// ancestor. It can be null, so callers test it before use.
ViZiDorivo* WizardParaWidget::window() const { return gpWin; }

void WizardParaWidget::createControls()
{
    // Exactly one entry goes into controls_ for each table row, in table order. controlFor,
    // controlAt and DoChangePage use the row number as index into both, so skipping a row here
    // would pair every later parameter with the wrong widget.
    const auto& table = ParamMap::controls();
    controls_.reserve(table.size());
    for (const Control& c : table) {
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::Edit: {
            const QString unit = c.unitId > 0 ? tr_id(c.unitId) : QString();
            auto* box = new EditBox(c.lower, c.upper, this, tr_id(c.textId), unit, c.type, c.divisor);
            box->setUse0(c.use0);
            // Rows follow each other at 55 to 60 pixels: the row keeps a small
            // gap above its buttons (clear of a heading's line) and none around.
            box->layout()->setContentsMargins(0, kEditTopGap, 0, 0);
            fitLabel(box->label());
            box->move(c.x, c.y);
            w = box;
            break;
        }
        case Kind::Check: {
            QString text = tr_id(c.textId);
            // The mould detections share the product detection's regions: the
            // label names the mould kind of the machine live at start.
            if (c.param == 110 && gpWPara && (gpWPara->p(170) == 1 || gpWPara->p(170) == 2))
                text = tr_id(514);
            auto* box = new CheckBox(this, text);
            box->setGeometry(c.x, c.y, c.width, c.height);
            w = box;
            break;
        }
        case Kind::Combo: {
            auto* box = new ComboBox(this);
            styleCombo(box, kComboItemHeight);
            // Each item carries its own position as data, so the order of the texts is also the
            // numbering of the choices.
            const QStringList items = ParamMap::itemTexts(c);
            for (int i = 0; i < items.size(); ++i)
                box->addItem(items[i], i);
            box->setGeometry(c.x, c.y, c.width, c.height);
            w = box;
            break;
        }
        }
        controls_.push_back(w);
    }

    // The live camera setters, by the camera boxes of the table.
    const std::pair<int, void (WizardParaWidget::*)(int)> setters[] = {
        {0, &WizardParaWidget::SetExposeTime}, {8, &WizardParaWidget::SetAdjust},
        {16, &WizardParaWidget::SetSharp},     {24, &WizardParaWidget::SetContrast},
        {32, &WizardParaWidget::SetGamma},     {40, &WizardParaWidget::SetDistance},
        {48, &WizardParaWidget::SetTemperature}};
    // Each parameter listed above must be an Edit row of the table. For a missing one editFor
    // returns null, and connect then only prints a warning, leaving the box without its live
    // setter.
    for (const auto& s : setters)
        connect(editFor(s.first), &EditBox::valueChanged, this, s.second);
    connect(checkFor(174), &QCheckBox::stateChanged, this, &WizardParaWidget::SetAutoWDR);

    languageBox = new ComboBox(this);
    styleCombo(languageBox, kComboItemHeight);
    // Each language appears in its own words, read straight from column lang, whereas tr_id would
    // give all of them in one language. The item index is the language number.
    for (int lang = 0; lang < kLanguages; ++lang)
        languageBox->addItem(gaLanStr[317][lang], lang);
    languageBox->setGeometry(1640, 175, 150, 55);

    saveOriginalsBox = new CheckBox(this, tr_id(201));
    // 1800 - 930 = 870 pixels, so the caption may run to the right edge of the screen. textSlots
    // uses the same expression.
    saveOriginalsBox->setGeometry(930, 445, kWidth - 930, 50);

    groupName = new Edit(6, this, 1);
    groupName->setGeometry(30, 115, 250, 60);
    groupName->setFont(kitFont(25));
    groupSelector = new ComboBox(this);
    styleCombo(groupSelector, kGroupItemHeight);
    groupSelector->setGeometry(30, 180, 250, 60);

    const PasswordRow row = passwordRow();
    newPassword = new Edit(5, this, 1);
    confirmPassword = new Edit(5, this, 1);
    for (Edit* e : {newPassword, confirmPassword}) {
        e->setEchoMode(QLineEdit::Password);
        e->setFont(kitFont(25));
    }
    newPassword->setGeometry(row.x, kPasswordY, row.width, 50);
    // The second entry starts after the first one and the gap that holds its label: 1020 + 250 +
    // 100 = 1370, or 1130 + 195 + 100 = 1425 when gLan is 3.
    confirmPassword->setGeometry(row.x + row.width + kPasswordGap, kPasswordY, row.width, 50);

    dayList = new QListWidget(this);
    dayList->setGeometry(5, 50, 200, 795);
    dayList->setFont(kitFont(25));
    recordView = new QTableView(this);
    recordView->setGeometry(205, 50, 1600, 795);
    // The view only displays: without this, a double click could open a cell editor on an editable
    // model.
    recordView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordView->setFont(kitFont(25));
    recordView->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);"
        "margin:2px,2px,2px,2px;padding-top:30px;padding-bottom:30px;}"
        "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"));
}

// Creates a button and registers it under its text id, which is how button() and DoChangePage
// reach it later. A button made without this call would be missed by the page switching.
ColorButton* WizardParaWidget::addButton(int textId, int x, int y, int w, int h)
{
    const QString text = textId == kFaceButtonKey ? faceTexts::title() : tr_id(textId);
    auto* b = new ColorButton(text, this, 3);
    b->setGeometry(x, y, w, h);
    buttons_.emplace_back(textId, b);
    return b;
}

void WizardParaWidget::createButtons()
{
    for (const ButtonPlace& p : kPageButtons)
        addButton(p.textId, p.x, p.y, p.w, p.h);
    const PasswordRow row = passwordRow();
    // Both language layouts put this button at x = 1630: 1020 + 500 + 100 + 10 or 1130 + 390 + 100
    // + 10. It ends at 1780, inside the 1800 pixels of the screen.
    addButton(171, row.x + 2 * row.width + kPasswordGap + 10, kPasswordY, 150, 50);

    connect(button(215), &QPushButton::clicked, this, &WizardParaWidget::SlotToCommon);
    connect(button(128), &QPushButton::clicked, this, &WizardParaWidget::SlotToCamera);
    connect(button(262), &QPushButton::clicked, this, &WizardParaWidget::SlotToNetwork);
    connect(button(266), &QPushButton::clicked, this, &WizardParaWidget::SlotToIO);
    connect(button(205), &QPushButton::clicked, this, &WizardParaWidget::SlotToAdvance);
    connect(button(121), &QPushButton::clicked, this, &WizardParaWidget::accept);
    connect(button(172), &QPushButton::clicked, this, &WizardParaWidget::ResetTotal);
    connect(button(526), &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreDefaultSettings);
    connect(button(500), &QPushButton::clicked, this, &WizardParaWidget::SlotAutoExposeTime);
    connect(button(163), &QPushButton::clicked, this, &WizardParaWidget::SlotChangeCamera);
    connect(button(396), &QPushButton::clicked, this, &WizardParaWidget::SlotTuneCamera);
    connect(button(300), &QPushButton::clicked, this, &WizardParaWidget::SlotChangeShowMode);
    connect(button(171), &QPushButton::clicked, this, &WizardParaWidget::ChangePwd);
    connect(button(206), &QPushButton::clicked, this, &WizardParaWidget::SlotToRecord);
    connect(dayList, &QListWidget::itemClicked, this, &WizardParaWidget::UpdateRecord);
    connect(button(209), &QPushButton::clicked, this, &WizardParaWidget::SlotShutDown);
    connect(button(kFaceButtonKey), &QPushButton::clicked, this, &WizardParaWidget::SlotToFaceRecognition);
    connect(button(210), &QPushButton::clicked, this, &WizardParaWidget::SlotExit);
    connect(button(401), &QPushButton::clicked, this, &WizardParaWidget::SlotModifyTime);
    connect(button(458), &QPushButton::clicked, this, &WizardParaWidget::SlotCalibration);
    // The language and machine-type combos are connected only now, after they have been filled.
    // Adding the first item moves a combo's index from -1 to 0, which would otherwise run these
    // slots in the middle of construction.
    connect(languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotChangeLan);
    connect(comboFor(ParamMap::kParamMachineType), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotChangeSysFun);
    connect(button(182), &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupBackup);
    connect(button(183), &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupRestore);
    connect(button(184), &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupDelete);
    connect(button(551), &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreFactorySet);
    connect(button(325), &QPushButton::clicked, this, &WizardParaWidget::SlotUpdateApp);
    connect(button(326), &QPushButton::clicked, this, &WizardParaWidget::SlotExportData);
    connect(button(615), &QPushButton::clicked, this, &WizardParaWidget::SlotToVerion);
    connect(groupSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotParaGroupChange);
}

ColorButton* WizardParaWidget::faceButton() const
{
    return button(kFaceButtonKey);
}

// Returns the first button registered under the id, or null when there is none.
ColorButton* WizardParaWidget::button(int textId) const
{
    for (const auto& b : buttons_)
        if (b.first == textId)
            return b.second;
    return nullptr;
}

// Finds the first table row with this parameter and returns the widget at the same index, or null
// if the table has no such row.
QWidget* WizardParaWidget::controlFor(int param) const
{
    const auto& table = ParamMap::controls();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].param == param)
            return controls_[i];
    return nullptr;
}

// The three typed lookups give null both for an unknown parameter and for a widget of another
// kind. Code such as shownOnPage and paintEvent uses the result without a test, so the factory,
// display-all and machine-type parameters must stay in the table with their present kinds.
EditBox* WizardParaWidget::editFor(int param) const { return qobject_cast<EditBox*>(controlFor(param)); }
CheckBox* WizardParaWidget::checkFor(int param) const { return dynamic_cast<CheckBox*>(controlFor(param)); }
ComboBox* WizardParaWidget::comboFor(int param) const { return qobject_cast<ComboBox*>(controlFor(param)); }

// ---- pages --------------------------------------------------------------------------

void WizardParaWidget::SlotToCommon()
{
    if (page_ == ParamMap::Common)
        return;
    page_ = ParamMap::Common;
    DoChangePage();
}

void WizardParaWidget::SlotToCamera()
{
    if (page_ == ParamMap::Camera)
        return;
    page_ = ParamMap::Camera;
    DoChangePage();
}

void WizardParaWidget::SlotToIO()
{
    // The order of the tests matters: CheckRoot is reached only for a real change of page with a
    // main window present, and a result of 0 leaves the current page as it is. The Common and
    // Camera slots have no such check.
    if (page_ == ParamMap::IO || !window() || window()->CheckRoot() == 0)
        return;
    page_ = ParamMap::IO;
    DoChangePage();
}

void WizardParaWidget::SlotToAdvance()
{
    if (page_ == ParamMap::Advance || !window() || window()->CheckRoot() == 0)
        return;
    page_ = ParamMap::Advance;
    DoChangePage();
}

// Decides from the present state of the widgets, not from a parameter record, so a box just ticked
// counts before it is confirmed. The new state takes effect when DoChangePage next runs.
bool WizardParaWidget::shownOnPage(const Control& c) const
{
    if (c.page != page_)
        return false;
    switch (c.shown) {
    case Shown::Always:
        return true;
    case Shown::Factory:
        return checkFor(ParamMap::kParamFactory)->isChecked();
    case Shown::NotDisplayAll:
        return !checkFor(ParamMap::kParamDisplayAll)->isChecked();
    case Shown::TwoMouldMachines: {
        // With index 1 or 2 the row is shown; with 0, any higher index, or -1 for no selection it
        // is hidden.
        const int type = comboFor(ParamMap::kParamMachineType)->currentIndex();
        return type == 1 || type == 2;
    }
    }
    return false;
}

// Brings every child widget into line with page_. It may be called again for the same page, for
// instance after a change of a box that shownOnPage reads.
void WizardParaWidget::DoChangePage()
{
    // The number pads are globals outside controls_ and buttons_, so the loops below do not reach
    // them. They are dealt with first, before the entry they may be serving disappears.
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();

    const auto& table = ParamMap::controls();
    for (size_t i = 0; i < table.size(); ++i)
        controls_[i]->setVisible(shownOnPage(table[i]));
    for (const auto& b : buttons_) {
        // The password button is missing from kPageButtons; without this case pageOfButton would
        // report it as belonging to all pages.
        const int page = b.first == 171 ? int(ParamMap::Advance) : pageOfButton(b.first);
        b.second->setVisible(page == kButtonPageAll || page == page_);
    }
    const bool common = page_ == ParamMap::Common;
    const bool advance = page_ == ParamMap::Advance;
    const bool record = page_ == ParamMap::Record;
    languageBox->setVisible(common);
    for (QWidget* w : {static_cast<QWidget*>(saveOriginalsBox), static_cast<QWidget*>(groupName),
                       static_cast<QWidget*>(groupSelector), static_cast<QWidget*>(newPassword),
                       static_cast<QWidget*>(confirmPassword)})
        w->setVisible(advance);
    dayList->setVisible(record);
    recordView->setVisible(record);
    // Comes after the loops so that their setVisible calls cannot undo what the show mode sets.
    applyShowMode();
    // The headings are painted, not widgets, so they change with the page only through a repaint.
    update();
}

void WizardParaWidget::showEvent(QShowEvent* event)
{
    // Runs at each opening rather than once in the constructor, and before the base class handles
    // the event.
    WizardParaInit();
    QWidget::showEvent(event);
}

void WizardParaWidget::hideEvent(QHideEvent* event)
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    // The next opening therefore starts on the Common page and not on one that needs CheckRoot.
    page_ = ParamMap::Common;
    DoChangePage();
    QWidget::hideEvent(event);
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }

// ---- counters ------------------------------------------------------------------------

void WizardParaWidget::ResetTotal()
{
    ChooseBox ask(window() ? static_cast<QWidget*>(window()) : this, 750, 370);
    ask.setText(tr_id(616));
    // A result of 0 from the question leaves all counters untouched.
    if (ask.exec() == 0)
        return;
    for (int c = 0; c < kFailCameras; ++c) {
        gFailNum[c] = 0;
        gAllNum[c] = 0;
    }
    // The record entry and CountWrite follow the clearing, so they work on counters that are
    // already zero. With no main window the counters are cleared in memory and neither call is
    // made.
    if (ViZiDorivo* w = window()) {
        w->InsertRecord(tr_id(255));
        w->CountWrite();
    }
}

// ---- painting ------------------------------------------------------------------------

namespace {

// Draws at the given size without fitting. QPainter clips what does not fit the rectangle, so a
// longer text or a smaller room needs a check against the sizes in textSlots.
void drawHeading(QPainter& p, const QRect& rect, int textId, const QColor& colour, int px)
{
    p.setPen(colour);
    p.setFont(kitFont(px));
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, tr_id(textId));
}

// A label in a room too narrow for some language: drawn smaller or wrapped.
void drawFitted(QPainter& p, const QRect& rect, int textId, const QColor& colour, int px)
{
    // The fitted font and flags belong together: the flags can ask for wrapping, and the font was
    // chosen with that in mind.
    const TextFit::Layout fitted = TextFit::fit(kitFont(px), tr_id(textId), rect.size());
    p.setPen(colour);
    p.setFont(fitted.font);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | fitted.flags, tr_id(textId));
}

// The strip is 5 pixels high with or without the picture, so a missing pixmap does not shift the
// layout.
void drawLine(QPainter& p, int x, int y, int width)
{
    if (gpPixmapLine)
        p.drawPixmap(x, y, width, 5, *gpPixmapLine);
    else
        p.fillRect(x, y, width, 5, QColor(0, 160, 200));
}

// Takes inclusive edges: box(30, 60, 329, 109) is 300 x 50, not 299 x 49. The widths in textSlots
// are counted the same way.
QRect box(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); }

const QColor kCyan(0, 255, 255);
// Last pixel column of the heading; the first button of the Camera page begins at x = 220.
constexpr int kCameraHeadingRight = 214;

} // namespace

void WizardParaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int half = w / 2;
    // In the simple display no background is painted, so what lies behind this child widget stays
    // visible between the controls.
    if (simpleDisplay_ == 0) {
        if (gpPixmapBG)
            p.drawPixmap(0, 0, w, h, *gpPixmapBG);
        else
            p.fillRect(rect(), QColor(10, 30, 60));
    }

    // Stays -1 on a page without a branch below; the title strip is then drawn without a title.
    int title = -1;
    // In the simple display every page except Common gets the camera heading. The early return
    // below then skips the title strip and the version as well.
    if (page_ == ParamMap::Camera || (simpleDisplay_ == 1 && page_ != ParamMap::Common)) {
        title = 260;
        // The heading ends at the first button of the page.
        const QString heading = tr_id(221).arg(camera_ + 1);
        const QRect room = box(30, 60, kCameraHeadingRight, 109);
        const TextFit::Layout fitted = TextFit::fit(kitFont(30), heading, room.size());
        p.setPen(kCyan);
        p.setFont(fitted.font);
        p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | fitted.flags, heading);
        drawHeading(p, box(485, 60, 784, 109), 214, Qt::green, 25);
        drawLine(p, 30, 123, half - 30);
        if (simpleDisplay_ == 1)
            return;
    } else if (page_ == ParamMap::Common) {
        title = 267;
        drawHeading(p, box(30, 60, 329, 109), 219, kCyan, 30);
        drawLine(p, 30, 110, half - 30);
        drawHeading(p, box(30, 235, 329, 284), 222, kCyan, 30);
        drawLine(p, 30, 285, half - 30);
        // The same condition as Shown::NotDisplayAll in shownOnPage. The two must agree, or the
        // heading would stand over an empty area or the controls would have no heading.
        if (!checkFor(ParamMap::kParamDisplayAll)->isChecked()) {
            drawHeading(p, box(30, 350, half - 1, 399), 333, kCyan, 30);
            drawLine(p, 30, 400, half - 30);
        }
        drawHeading(p, box(half + 30, 60, half + 329, 109), 228, kCyan, 30);
        drawLine(p, half + 30, 110, half - 30);
    } else if (page_ == ParamMap::IO) {
        title = 259;
        drawHeading(p, box(30, 360, 329, 409), 203, Qt::yellow, 28);
        drawHeading(p, box(30, 420, 329, 469), 334, Qt::yellow, 28);
        // These four labels follow the factory box, as the Shown::Factory rows do. They are 60
        // pixels apart, at y = 480, 540, 600 and 660.
        if (checkFor(ParamMap::kParamFactory)->isChecked()) {
            const int ids[4] = {273, 274, 275, 281};
            for (int i = 0; i < 4; ++i)
                drawHeading(p, QRect(30, 480 + 60 * i, 300, 50), ids[i], Qt::yellow, 28);
        }
    } else if (page_ == ParamMap::Advance) {
        title = 229;
        drawHeading(p, box(30, 60, 629, 109), 261, kCyan, 30);
        drawLine(p, 30, 110, half - 30);
        drawLine(p, 30, 310, half - 30);
        drawHeading(p, box(half + 30, 60, half + 329, 109), 225, kCyan, 30);
        drawLine(p, half + 30, 110, half - 30);
        // Each label ends where its entry begins.
        const PasswordRow row = passwordRow();
        drawFitted(p, QRect(half + 30, 117, row.x - half - 30, 50), 226, Qt::yellow, 25);
        // Offset of the second label from half + 30. Normally it runs from 930 + 350 = 1280 to the
        // entry at 1370, 90 pixels; with gLan 3 from 1350 to 1425, 75 pixels. textSlots holds the
        // same widths.
        const int d = gLan == 3 ? 420 : 350;
        const int second = row.x + row.width + kPasswordGap;
        drawFitted(p, QRect(half + 30 + d, 117, second - (half + 30 + d), 50), 227, Qt::yellow, 25);
        drawLine(p, half + 30, 170, half - 30);
    } else if (page_ == ParamMap::Record) {
        title = 206;
    }

    // Drawn after the page headings, across the top 50 pixels, which the page contents leave free.
    if (gpPixmapTitle)
        p.drawPixmap(0, 0, w, 50, *gpPixmapTitle);
    else
        p.fillRect(0, 0, w, 50, QColor(0, 60, 120));
    p.setPen(kCyan);
    p.setFont(kitFont(30));
    if (title >= 0)
        p.drawText(box(0, 0, w, 49), Qt::AlignCenter, tr_id(title));
    p.setPen(Qt::yellow);
    p.setFont(kitFont(32));
    p.drawText(QRect(w - 235, 0, 235, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1%2").arg(QStringLiteral("V"), QString::fromLatin1(kProgramVersion)));
}

// ---- the places of the texts ---------------------------------------------------------

namespace {

TextSlot checkBoxes(const QString& where, int width, QVector<int> ids)
{
    // The styled check box: a 32 px indicator, then the caption at 28 px.
    TextSlot slot;
    slot.where = where;
    // The room is what remains beside the indicator after a further 8 pixels are taken off: a box
    // 870 wide leaves 830 for its caption. fill gives every language the same room.
    slot.room.fill(QSize(width - 32 - 8, 50));
    slot.pixelSize.fill(28);
    slot.ids = std::move(ids);
    return slot;
}

TextSlot painted(const QString& where, const QSize& room, int px, QVector<int> ids)
{
    TextSlot slot;
    slot.where = where;
    slot.room.fill(room);
    slot.pixelSize.fill(px);
    slot.ids = std::move(ids);
    return slot;
}

} // namespace

// Static, so the places can be listed without building the screen. The sizes are mostly literals
// repeated from kPageButtons and paintEvent: moving or resizing something there needs the same
// change here, or the list describes a room that no longer exists.
TextSlots WizardParaWidget::textSlots()
{
    TextSlots places{
        ColorButton::textSlot("settings page buttons", QSize(210, 90), 3, {215, 128, 262, 266, 205, 121}),
        ColorButton::textSlot("settings buttons 150 x 55", QSize(150, 55), 3, {172, 209}),
        ColorButton::textSlot("settings buttons 120 x 60", QSize(120, 60), 3, {526, 500, 300, 299, 163}),
        ColorButton::textSlot("settings button 200 x 55", QSize(200, 55), 3, {396}),
        ColorButton::textSlot("settings buttons 150 x 60", QSize(150, 60), 3,
                              {182, 183, 184, 326, 325, 401, 206, 210, 458}),
        ColorButton::textSlot("settings buttons 150 x 50", QSize(150, 50), 3, {171, 551, 615}),
        checkBoxes("settings check box to the right edge", kWidth - 930, {201}),
        checkBoxes("settings check box, common page, mould kind", 1630 - 930, {514}),
    };
    // The check boxes of the table, grouped by their width.
    QMap<int, QVector<int>> byWidth;
    // Edit-box labels all go under the single key 27, their pixel size, and become one slot below.
    QMap<int, QVector<int>> labelsByPx;
    for (const Control& c : ParamMap::controls()) {
        // A row with a negative text id has no caption to place and is left out.
        if (c.kind == Kind::Check && c.textId >= 0)
            byWidth[c.width] << c.textId;
        if (c.kind == Kind::Edit)
            labelsByPx[27] << c.textId;
    }
    // Captions of equally wide boxes share one slot, since the room depends on the width alone.
    for (auto it = byWidth.cbegin(); it != byWidth.cend(); ++it)
        places << checkBoxes(QStringLiteral("settings check boxes %1 wide").arg(it.key()), it.key(), it.value());
    TextSlot labels = painted("settings edit-box labels", QSize(160, 50), 27, labelsByPx.value(27));
    // drawnToFit marks the places whose text goes through TextFit when drawn: these labels, the
    // camera heading and the two password labels. The other places use a fixed font size.
    labels.drawnToFit = true;
    places << labels;
    // Both edges are inclusive, so the width is 214 - 30 + 1 = 185, the same room paintEvent gives
    // the heading.
    TextSlot heading = painted("settings camera heading", QSize(kCameraHeadingRight - 30 + 1, 50), 30, {221});
    heading.drawnToFit = true;
    heading.suffix.clear();
    places << heading;
    places << painted("settings edit-box unit", QSize(60, 50), 27, {ParamMap::kUnitSeconds});
    places << painted("settings titles", QSize(1800, 50), 30, {260, 267, 259, 229, 206});
    places << painted("settings headings 300 wide", QSize(300, 50), 30, {219, 222, 228, 225});
    places << painted("settings heading of the filter", QSize(870, 50), 30, {333});
    places << painted("settings heading of the groups", QSize(600, 50), 30, {261});
    places << painted("settings unit note", QSize(300, 50), 25, {214});
    places << painted("settings IO labels", QSize(300, 50), 28, {203, 334, 273, 274, 275, 281});
    // The entries begin 90 pixels after the labels (Japanese: 200 and 75).
    TextSlot fresh = painted("settings password label", QSize(90, 50), 25, {226});
    // Index 3 is the language for which passwordRow moves the entries: 1130 - 930 = 200 pixels
    // instead of 1020 - 930 = 90.
    fresh.room[3] = QSize(200, 50);
    fresh.drawnToFit = true;
    places << fresh;
    TextSlot again = painted("settings password confirm label", QSize(90, 50), 25, {227});
    again.room[3] = QSize(75, 50);
    again.drawnToFit = true;
    places << again;
    return places;
}
