#pragma once
// A four-field IPv4 address editor; each octet field is an Edit typed on the
// number pad and clamped to 0..255.

#include <QString>
#include <QWidget>

class Edit;
class QHBoxLayout;
class QLabel;

class EditIP : public QWidget {
    Q_OBJECT
public:
    // mode 0: the pad opens in the editor's parent; mode 1: in the network dialog.
    EditIP(const QString& title, int mode, QWidget* parent);

    QString getAddress() const;
    void setAddress(const QString& text);

    Edit* field(int i) const { return fields_[i]; }
    QLabel* titleLabel() const { return title_; }

signals:
    void textchange(QString curtext);

public slots:
    void SlotPressDot_0();
    void SlotPressDot_1();
    void SlotPressDot_2();

private:
    void startField(int i);

    QLabel* title_ = nullptr;
    QLabel* dots_[3] = {};
    Edit* fields_[4] = {};
    QHBoxLayout* layout_ = nullptr;
};
