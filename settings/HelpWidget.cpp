/*
 * Shows one picture at a time, chosen by the global gHelpC, under a row of buttons. The
 * constructor loads the pages for the language set at that moment, so a later change of gLan does
 * not reach an existing widget. The paging slots set gHelpC and ask for a repaint; paintEvent
 * checks the index again, as gHelpC can also be set from outside.
 */
#include "settings/HelpWidget.h"

#include "startup/Globals.h"
#include "widgets/ColorButton.h"

#include <QDebug>
#include <QDir>
#include <QPainter>

int gHelpC = 0;

namespace {

constexpr int kButtonW = 150;
constexpr int kButtonH = 60;
constexpr int kButtonY = 5;

struct HelpButton {
    int textId;
    int x;
    void (HelpWidget::*slot)();
};

// Each x is 155 after the one before: the button width of 150 and a gap of 5.
const HelpButton kButtons[] = {
    {339, 10, &HelpWidget::SlotLast},
    {340, 165, &HelpWidget::SlotNext},
    {146, 320, &HelpWidget::SlotAlarm},
    {58, 475, &HelpWidget::SlotReturn},
};

} // namespace

QString HelpWidget::folderFor(int language)
{
    return language == 0 ? QStringLiteral("./help/") : QStringLiteral("./help-en/");
}

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(QRect(QPoint(0, 0), QPoint(gShowW - 1, gShowH - 1)));
    for (const HelpButton& b : kButtons) {
        auto* button = new ColorButton(tr_id(b.textId), this, 3);
        button->setGeometry(b.x, kButtonY, kButtonW, kButtonH);
        connect(button, &QPushButton::clicked, this, b.slot);
    }
    const QString folder = folderFor(gLan);
    // File names decide the page order, compared as text: "10.png" comes before "2.png".
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& f : files) {
        if (int(pages_.size()) == kMaxPages)
            break;
        QPixmap page(folder + f);
        if (page.isNull())
            qWarning().noquote() << "help page cannot be read:" << folder + f;
        // An unreadable picture still takes its place, so the pages after it keep their numbers
        // and kAlarmPage its meaning.
        pages_.push_back(page);
    }
    if (pages_.empty())
        qWarning().noquote() << "no help pages in" << folder;
}

void HelpWidget::SlotNext()
{
    // Without pages the screen stays empty on page 0.
    gHelpC = pages_.empty() ? 0 : (gHelpC + 1) % pageCount();
    update();
}

void HelpWidget::SlotLast()
{
    // Page 0 wraps to the last page; without pages, pageCount() - 1 is -1 and is raised to 0.
    gHelpC = gHelpC - 1 < 0 ? std::max(pageCount() - 1, 0) : gHelpC - 1;
    update();
}

void HelpWidget::SlotAlarm()
{
    // Fewer pages than the alarm page: the last page stands in for it.
    gHelpC = std::max(std::min(kAlarmPage, pageCount() - 1), 0);
    update();
}

void HelpWidget::SlotReturn() { hide(); }

void HelpWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (gHelpC >= 0 && gHelpC < pageCount() && !pages_[size_t(gHelpC)].isNull())
        p.drawPixmap(0, 0, pages_[size_t(gHelpC)]);
    else
        p.fillRect(rect(), Qt::black); // no page: an empty screen
    // Painted after the page, so the 630 x 70 bar covers its corner behind the buttons, which end
    // at x 625 and y 65.
    p.fillRect(QRect(QPoint(0, 0), QPoint(629, 69)), Qt::gray);
}

TextSlots HelpWidget::textSlots()
{
    return {ColorButton::textSlot(QStringLiteral("help buttons 150 x 60"), QSize(kButtonW, kButtonH), 3,
                                  {339, 340, 146, 58})};
}
