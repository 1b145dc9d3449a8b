/*
 * Stores the parameter record as one flat block, so that copying and comparing work on raw bytes.
 * Numbered access skips the gap that the password fills, and the password methods convert between
 * that room and QString.
 */
#include "startup/WizardPara.h"

#include <QDebug>
#include <QTextCodec>

#include <cstring>

namespace {
int32_t gScratch = 0;
}

WizardPara::WizardPara()
{
    // Clears the password's unused bytes too, which operator== compares along with the rest.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    p(103) = 1;
    p(208) = 2;
}

bool WizardPara::operator==(const WizardPara& other) const
{
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

int32_t& WizardPara::p(int n)
{
    if (n >= 0 && n < kLowSlots)
        return low[n];
    if (n >= kFirstHighSlot && n <= kLastSlot)
        return high[n - kFirstHighSlot];
    qCritical() << "WizardPara: no integer parameter" << n;
    // Reset on each bad access, so a value written through an earlier bad reference is not read
    // back here.
    gScratch = 0;
    return gScratch;
}

int32_t WizardPara::p(int n) const
{
    if (n >= 0 && n < kLowSlots)
        return low[n];
    if (n >= kFirstHighSlot && n <= kLastSlot)
        return high[n - kFirstHighSlot];
    qCritical() << "WizardPara: no integer parameter" << n;
    return 0;
}

QString WizardPara::passwordText() const
{
    const int size = int(strnlen(password, kPasswordSize - 1));
    // A password written byte per character by an earlier version reads as
    // it was typed.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(password, size, &state);
    if (state.invalidChars > 0)
        return QString::fromLatin1(password, size);
    return text;
}

bool WizardPara::setPasswordText(const QString& text)
{
    // A NUL would end the stored password early: such a text is refused.
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kPasswordSize - 1 || bytes.contains('\0'))
        return false;
    // Without clearing first, the tail of a longer old password would remain after a shorter one.
    std::memset(password, 0, sizeof(password));
    std::memcpy(password, bytes.constData(), size_t(bytes.size()));
    return true;
}
