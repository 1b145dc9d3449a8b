#pragma once
// The camera-slot screen: which camera takes which screen slot from the next start.

#include <QWidget>

class WidgetChangeCamera : public QWidget {
    Q_OBJECT
public:
    explicit WidgetChangeCamera(QWidget* parent);
};
