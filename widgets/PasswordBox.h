#pragma once
// The password box: checks an entry typed on the shuffled number pad against
// the service code and the user password and sets the main window's login
// level (0 none, 1 primary, 2 advanced). It is also the password fallback of
// the face login.

#include "widgets/TextSlot.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

class ColorButton;
class Edit;
class NumberInput;

class PasswordBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent);
    ~PasswordBox() override;

    Edit* passwordField() const { return field_; }
    ColorButton* confirmButton() const { return confirm_; }
    ColorButton* cancelButton() const { return cancel_; }

    // Types an entry into the field and submits it, as the Confirm button does.
    void submitEntry(const QString& entry);

    int exec() override;

    // The service code at a given local time: "5917", followed by "MMddhh"
    // while password protection (parameter 114) is on.
    static QString serviceCode(const QDateTime& now, bool protectedMode);

    // Connects the pad's Confirm to every password box alive; a pad created
    // later submits the boxes as the first one did.
    static void connectPad(NumberInput* pad);

    // Where the field's caption is drawn in a language: left of the field.
    static QRect captionRect(int language);
    // The room of the caption: it must end before the field.
    static QSize captionRoom(int language);
    // The places of the box's texts: its buttons and the field's caption.
    static TextSlots textSlots();

    static constexpr int kFieldLeft = 245;

public slots:
    void accept() override;
    void SlotTextChanged(QString text);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // A failed attempt: mark, empty field, "wrong password" hint.
    void refuse();
    // A successful attempt: clear the mark, close with result 1.
    void grant();
    QString userPassword() const;

private slots:
    void onPadConfirm();

private:
    ColorButton* confirm_ = nullptr;
    ColorButton* cancel_ = nullptr;
    Edit* field_ = nullptr;
    int failedMark_ = 0;
};
