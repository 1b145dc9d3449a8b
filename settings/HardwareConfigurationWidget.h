#pragma once
// The hardware information screen.

#include <QWidget>

class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    explicit HardwareConfigurationWidget(QWidget* parent);
};
