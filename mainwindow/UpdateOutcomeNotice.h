#pragma once
// The monitor's start tells the operator how the last installation of an
// update package ended when it did not end well, or set packages pending
// beside the one installed aside: the record the installer
// left in the installation folder (UpdateOutcomeRecord) is shown in a
// message box of its own, in the screen's language, without waiting (the
// inspection and the IO board go on meanwhile), and stays up until the
// operator confirms it. The message goes to the operation record when shown,
// the confirmation too; the confirmation removes the record (the folder
// flushed), unless a newer one was written meanwhile. A damaged record is
// logged and shown as an update that did not finish.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class WarnBox;

class UpdateOutcomeNotice {
public:
    // `recordLine` writes a line into the operation record.
    UpdateOutcomeNotice(QWidget* parent, std::function<void(const QString&)> recordLine);
    ~UpdateOutcomeNotice();
    UpdateOutcomeNotice(const UpdateOutcomeNotice&) = delete;
    UpdateOutcomeNotice& operator=(const UpdateOutcomeNotice&) = delete;

    // Reads the record of the installation folder `folder` and shows its
    // message; the box, or nullptr when there is nothing to tell.
    WarnBox* show(const QString& folder);
    // The box while it is up or waits for the confirmation; nullptr before.
    WarnBox* box() const;

private:
    void confirmed();

    QWidget* parent_;
    std::function<void(const QString&)> recordLine_;
    QPointer<WarnBox> box_;
    QString folder_;
    QString message_;
    QByteArray shownBytes_; // the record as it was read
};
