#pragma once
// The frameless dialog of the dark dialog look: a 60 px grey title bar with
// the title, optional extra widgets and an OK button that accepts on
// touch-down, above a content widget that the subclass fills. Also holds the
// look's style functions.

#include <QDialog>
#include <QString>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyledItemDelegate;

class CComp_DialogFrame : public QDialog {
    Q_OBJECT
public:
    CComp_DialogFrame(const QString& title, QWidget* parent);

    // Inserts a widget into the title bar, directly left of the OK button.
    void addTitleWgt(QWidget* widget);
    void setTitleText(QString text);

    QWidget* contentWidget = nullptr;

    QLabel* titleLabel() const { return titleLabel_; }
    QPushButton* okButton() const { return ok_; }
    QHBoxLayout* titleLayout() const { return titleLayout_; }

    // Each replaces the target's style sheet with the fixed text followed by extra.
    static void setDefaultWgt(QWidget* target, const QString& extra);
    static void setStyleCombobox(QComboBox* box, QStyledItemDelegate* delegate, const QString& extra);
    static void setStyleLineEdit(QLineEdit* edit, const QString& extra);
    static void setStylePushButton(QPushButton* button, const QString& colour, int fontSize, const QString& extra);

public slots:
    virtual void acceptDialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* titleLabel_ = nullptr;
    QPushButton* ok_ = nullptr;
    QHBoxLayout* titleLayout_ = nullptr;
};
