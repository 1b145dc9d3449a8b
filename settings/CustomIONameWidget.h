#pragma once
// The terminal-function screen: the functions of the IO terminals.

#include <QWidget>

class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomIONameWidget(QWidget* parent);

    // Loads the terminal functions into the screen; called once at start-up.
    void init();
};
