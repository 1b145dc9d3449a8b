#pragma once
// An editable combo box that selects its whole text on focus, swallows
// Return and reports every press with click().

#include <QComboBox>

class CComp_EditComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CComp_EditComboBox(QWidget* parent = nullptr);

    static QString styleFor(int height);

    // On the box and its line edit: focus selects the whole text; on the box
    // Return is swallowed and a press reports click().
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void click();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
