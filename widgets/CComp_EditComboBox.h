#pragma once
// An editable combo box that selects its whole text on focus, swallows
// Return and reports every press with click().

#include <QComboBox>

class CComp_EditComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CComp_EditComboBox(QWidget* parent = nullptr);

    static QString styleFor(int height);

signals:
    void click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
