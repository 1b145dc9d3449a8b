#pragma once
// The help screen: the pages of the operating instructions.

#include <QWidget>

// The help page shown (0 at start). Closing the screen keeps it, so the
// screen reopens on the last page; the region editor's help button selects
// the alarm page (6) before it shows the screen.
extern int gHelpC;

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit HelpWidget(QWidget* parent);
};
