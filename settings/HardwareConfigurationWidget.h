#pragma once
// The hardware information screen: a two-column table of names and values
// read once from conf.txt in the installation folder. The "Count" line shows
// the live number of cameras. Confirm returns to the settings screen.

#include <QList>
#include <QPair>
#include <QWidget>

class ColorButton;
class QLabel;

class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    explicit HardwareConfigurationWidget(QWidget* parent);

    // The lines of a conf.txt: each non-empty line split at its tabs, the
    // first part the name, the second the value (empty without a tab), every
    // "_" shown as a blank; file order, duplicates kept. A line with an empty
    // value is a heading. A missing file gives no lines.
    static void loadConfiguration(QList<QPair<QString, QString>>& lines,
                                  const QString& file = QStringLiteral("conf.txt"));

    const QList<QPair<QString, QString>>& lines() const { return lines_; }
    QLabel* countLabel() const { return countLabel_; }

public slots:
    void slotConfirm();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPair<QString, QString>> lines_;
    QLabel* countLabel_ = nullptr;
    ColorButton* confirm_ = nullptr;
};
