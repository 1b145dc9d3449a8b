#pragma once
// Four octet fields separated by dots; the period key moves to the next field.

#include <QWidget>

class QLineEdit;

class IPAddressEdite : public QWidget {
    Q_OBJECT
public:
    explicit IPAddressEdite(QWidget* parent = nullptr);

    QString getAddress() const;
    void setAddress(QString address);
    void setReadOnly(bool readOnly);

    QLineEdit* field(int i) const { return fields_[i]; }

signals:
    void sigChangeStr(QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* fields_[4];
};
