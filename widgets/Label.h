#pragma once
// A picture label that reports left-button presses.

#include <QLabel>
#include <QPixmap>

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, QPixmap pixmap);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
