#pragma once
// A date and time editor that can set the PC clock.

#include <QString>
#include <QWidget>

class QDateEdit;
class QLabel;
class QTimeEdit;

class EditDateTime : public QWidget {
public:
    EditDateTime(const QString& title, QWidget* parent);

    // Loads the current local date and time into the editors.
    void ShowDateTime();
    // Sets the system clock and then the hardware clock from the editors.
    void setSysDateTime();

    QDateEdit* dateEdit() const { return date_; }
    QTimeEdit* timeEdit() const { return time_; }

private:
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QLabel* title_ = nullptr;
};
