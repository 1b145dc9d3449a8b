#pragma once
// A titled list of choice buttons in the dark dialog look.

#include <QDialog>
#include <QString>

class QLabel;
class QVBoxLayout;

class CComp_MoreDialog : public QDialog {
    Q_OBJECT
public:
    CComp_MoreDialog(const QString& title, QWidget* parent);

    // Appends a choice; clicking it reports its text and accepts the dialog.
    void addBtn(const QString& text);

signals:
    void sigClick(QString text);

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QVBoxLayout* buttons_ = nullptr;
};
