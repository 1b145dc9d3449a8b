#pragma once
// A password box for one protected operation: it leaves the login level
// alone and records what was accepted in its own access level (0 nothing,
// 1 the user password, 2 its time code).

#include "widgets/PasswordBox.h"

class PasswordDialog : public PasswordBox {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent);

    int accessLevel = 0;

    // Its own time code at a given local time: a fixed prefix and "MMddhh".
    static QString timeCode(const QDateTime& now);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
};
