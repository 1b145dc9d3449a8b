/*
 * Checks an entry against the current time code first and the user password second, and leaves the
 * outcome in accessLevel for the caller.
 */
#include "widgets/PasswordDialog.h"

#include "platform/Clock.h"
#include "startup/WizardPara.h"
#include "widgets/Edit.h"

PasswordDialog::PasswordDialog(QWidget* parent) : PasswordBox(parent) {}

QString PasswordDialog::timeCode(const QDateTime& now)
{
    return QStringLiteral("3068") + now.toString(QStringLiteral("MMddhh"));
}

void PasswordDialog::accept()
{
    const QString entry = passwordField()->text();
    if (entry == timeCode(Clock::instance().now())) {
        accessLevel = 2;
        grant();
        return;
    }
    if (gpWPara && entry == userPassword()) {
        accessLevel = 1;
        grant();
        return;
    }
    accessLevel = 0;
    refuse();
}

void PasswordDialog::showEvent(QShowEvent* event)
{
    // Drops the level of an earlier showing, so closing without an accepted entry leaves 0.
    accessLevel = 0;
    PasswordBox::showEvent(event);
}
