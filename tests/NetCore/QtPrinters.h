#pragma once
// Readable Qt texts in test failure messages. Every test file of this
// executable includes it, so that all of them print QStrings the same way.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
