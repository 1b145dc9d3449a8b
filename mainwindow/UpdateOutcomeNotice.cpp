/*
 * Carries one message from the stored record to the operator and back: show() reads the record,
 * keeps its folder, text and raw bytes in members, and opens a box without blocking. Accepting
 * that box runs confirmed(), which works from those members alone, so they always describe the
 * message shown last.
 */
#include "mainwindow/UpdateOutcomeNotice.h"

#include "startup/UpdateOutcomeRecord.h"
#include "startup/UpdateOutcomeTexts.h"
#include "widgets/WarnBox.h"

#include <QDebug>

UpdateOutcomeNotice::UpdateOutcomeNotice(QWidget* parent, std::function<void(const QString&)> recordLine)
    : parent_(parent), recordLine_(std::move(recordLine))
{
}

UpdateOutcomeNotice::~UpdateOutcomeNotice()
{
    // The box may already have gone with its parent; the QPointer is then null and the delete does
    // nothing. Otherwise the box goes here, and with it the connection whose lambda holds `this`.
    delete box_.data();
}

WarnBox* UpdateOutcomeNotice::box() const
{
    return box_.data();
}

WarnBox* UpdateOutcomeNotice::show(const QString& folder)
{
    using State = UpdateOutcomeRecord::Found::State;
    const UpdateOutcomeRecord::Found found = UpdateOutcomeRecord::read(folder);
    if (found.state == State::None)
        return nullptr;
    if (found.state == State::Damaged)
        qCritical().noquote() << "the record of the last update's installation is damaged:" << found.error
                              << "- shown as an update that did not finish";
    else if (found.record.outcome == UpdateOutcomeRecord::Outcome::Installed)
        qWarning().noquote() << "the last update's installation set packages aside:" << found.record.package
                             << "installed," << found.record.setAside.join(QStringLiteral(", "))
                             << "set aside - shown until the operator confirms it";
    else
        qWarning().noquote() << "the last update's installation did not end well:" << found.record.package
                             << found.record.detail << "- shown until the operator confirms it";
    folder_ = folder;
    message_ = updateOutcomeMessage(found);
    // Kept so that confirmed() can tell the record the operator saw from one written since.
    shownBytes_ = found.bytes;
    // A second call reuses a living box, so accepted stays connected once and one confirmation
    // runs confirmed() once.
    if (!box_) {
        box_ = new WarnBox(parent_);
        QObject::connect(box_.data(), &QDialog::accepted, box_.data(), [this] { confirmed(); });
    }
    box_->setText(message_);
    box_->show();
    box_->raise();
    // An empty std::function would throw when called.
    if (recordLine_)
        recordLine_(message_.simplified());
    return box_;
}

void UpdateOutcomeNotice::confirmed()
{
    qInfo().noquote() << "the operator confirmed the message of the last update's installation:" << message_.simplified();
    if (recordLine_)
        recordLine_(updateOutcomeConfirmedLine(message_));
    QString error;
    bool newer = false;
    if (!UpdateOutcomeRecord::removeIfUnchanged(folder_, shownBytes_, &error, &newer))
        qCritical().noquote() << "the record of the last update's installation cannot be removed:" << error
                              << "- it is shown again at the next start";
    else if (newer)
        qWarning().noquote() << "a newer record of an update's installation was written meanwhile; it stays for the"
                                " next start";
}
