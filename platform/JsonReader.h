#pragma once
// Reads JSON text that comes from outside the program (a peer's message, a
// file) into a QJsonDocument. Before Qt parses the text it is checked: its
// size is bounded, its nesting is bounded, and an object that names one key
// twice is refused. Keys are compared as Qt compares them, after escapes are
// decoded ("a" and "\u0061" are the same key; a lone surrogate such as
// "\ud800" is the same key as a written U+FFFD). Qt's parser loses the earlier
// value of a repeated key without freeing it, so a peer repeating keys could
// make the program grow without end; and a repeated key is never written by
// a sound writer. Everything else (syntax, numbers, text encoding) is Qt's
// parser's to judge, so accepted texts read exactly as Qt reads them.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

class JsonReader {
public:
    struct Limits {
        int maxBytes = 1024 * 1024;
        int maxDepth = 64;  // objects and arrays open at once
    };

    enum class Problem {
        None,
        TooLarge,     // more than maxBytes
        TooDeep,      // nested deeper than maxDepth
        RepeatedKey,  // an object names one key twice
        NotJson,      // Qt's parser refused it
    };

    struct Result {
        QJsonDocument document;  // null unless ok()
        Problem problem = Problem::None;
        QString error;  // what was wrong, for a log line; empty when ok()
        bool ok() const { return problem == Problem::None; }
        // The top-level object; empty when not ok() or not an object.
        QJsonObject object() const { return document.object(); }
    };

    static Result read(const QByteArray& text, const Limits& limits);
    static Result read(const QByteArray& text);  // with the default limits

    // The check alone, without Qt's parse: None when Qt may parse the text
    // (which may still refuse it). `error` tells what was wrong otherwise.
    static Problem check(const QByteArray& text, const Limits& limits, QString* error = nullptr);
};
