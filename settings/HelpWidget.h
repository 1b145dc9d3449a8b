#pragma once
// The help screen: the pages of the operating instructions, one PNG picture
// per page, shown unscaled from the top-left corner, with buttons to page
// back, page forward, jump to the alarm page and close.

#include "widgets/TextSlot.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

// The help page shown (0 at start). Closing the screen keeps it, so the
// screen reopens on the last page; the region editor's help button selects
// the alarm page (6) before it shows the screen.
extern int gHelpC;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 50;
    static constexpr int kAlarmPage = 6;

    // Reads the pages of "./help/" (simplified Chinese) or "./help-en/"
    // (every other language) once.
    explicit HelpWidget(QWidget* parent);

    int pageCount() const { return int(pages_.size()); }
    // The help folder of a language.
    static QString folderFor(int language);
    static TextSlots textSlots();

public slots:
    void SlotNext();
    void SlotLast();
    void SlotAlarm();
    void SlotReturn();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPixmap> pages_;
};
