/*
 * Makes temporary names and the expressions that recognise them from one marker and one length, so
 * the two stay in step.
 */
#include "platform/TemporaryName.h"

#include <QRandomGenerator>

namespace TemporaryName {

namespace {
constexpr char kMarker[] = ".~mm-tmp-";
constexpr int kRandom = 6;
} // namespace

QString marker() { return QLatin1String(kMarker); }

QByteArray beside(const QByteArray& file)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = file + kMarker;
    // sizeof counts the closing zero byte; without the -1 it could be drawn. The index runs from 0
    // to 61.
    for (int i = 0; i < kRandom; ++i)
        name += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return name;
}

QString expression(const QString& fileExpression)
{
    // Escaped because the marker's dot would otherwise match any character.
    return fileExpression + QRegularExpression::escape(marker()) + QStringLiteral("[A-Za-z0-9]{")
        + QString::number(kRandom) + QLatin1Char('}');
}

QRegularExpression of(const QString& fileName)
{
    return QRegularExpression(QLatin1Char('^') + expression(QRegularExpression::escape(fileName)) + QLatin1Char('$'));
}

} // namespace TemporaryName
