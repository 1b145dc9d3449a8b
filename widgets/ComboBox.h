#pragma once
// The drop-down list of the kit: reports every press and can give its list
// rows a fixed height.

#include <QComboBox>

class QListView;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);

    // Replaces the whole style sheet with the item-height rules.
    void setItemHeight(int height);
    // Fixes the width of the popup list.
    void setItemWidth(int width);

    QListView* listView() const { return list_; }

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* list_ = nullptr;
};
