#pragma once
// The help screen: the pages of the operating instructions.

#include <QWidget>

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit HelpWidget(QWidget* parent);
};
