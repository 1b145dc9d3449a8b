#pragma once
// A combo box whose list rows are check boxes.

#include <QComboBox>

class QListWidget;

class MulCheckbox : public QComboBox {
    Q_OBJECT
public:
    explicit MulCheckbox(QWidget* parent = nullptr);

    void addChkItem(const QString& text, bool checked);
    QListWidget* listWidget() const { return list_; }

private:
    QListWidget* list_;
};
