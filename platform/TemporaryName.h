#pragma once
// The names of the temporaries the program writes beside a file before it
// renames them over the file: the file's name, the fixed marker ".~mm-tmp-"
// and six random letters and digits ("PARAM.db.~mm-tmp-x3Kq9Z"). No copy a
// person makes carries the marker, so the start's clean-ups remove exactly
// what a cut left and never an operator's copy ("PARAM.db.backup",
// "PARAM.db.240315", "a.jpg.backup").
//
// Earlier versions named their temporaries "<file>.XXXXXX" without a marker.
// What a cut left of those is not removed: such a name cannot be told from an
// operator's copy, and a stray file is the safe side of that doubt.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace TemporaryName {

// ".~mm-tmp-".
QString marker();

// A fresh temporary name beside `file` (a path, encoded as the file system
// takes it): `file`, the marker and six random letters and digits.
QByteArray beside(const QByteArray& file);

// The expression (not anchored) of the temporaries of the files whose names
// match `fileExpression` (itself an expression, not anchored).
QString expression(const QString& fileExpression);

// The whole names of the temporaries of the file named `fileName` (a name,
// no folder).
QRegularExpression of(const QString& fileName);

} // namespace TemporaryName
