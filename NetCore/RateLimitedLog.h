#pragma once
// Log lines of events that a peer can repeat at will (a bad datagram, a bad
// message, a refused connection): at most one line per period for each cause.
// The lines held back are counted and the next line of the cause tells how
// many there were, so a flood costs one line a second and nothing is hidden.
// Thread-safe; one instance per node or reactor.

#include <QHash>
#include <QMutex>
#include <QString>

class RateLimitedLog {
public:
    explicit RateLimitedLog(qint64 periodMs = 1000, int maxCauses = 256);

    enum class Level { Info, Warning };
    // Writes `line` when no line of `cause` was written in the last period,
    // with " (N more like this since the last line)" when lines were held
    // back. Returns whether the line was written.
    bool write(Level level, const QString& cause, const QString& line);
    bool warning(const QString& cause, const QString& line) { return write(Level::Warning, cause, line); }
    bool info(const QString& cause, const QString& line) { return write(Level::Info, cause, line); }

    // Lines held back so far, all causes (for tests and reports).
    qint64 heldBack() const;

private:
    struct Cause {
        qint64 lastMs = 0;
        qint64 held = 0;
    };
    const qint64 periodMs_;
    const int maxCauses_;
    mutable QMutex mutex_;
    QHash<QString, Cause> causes_;
    qint64 heldTotal_ = 0;
};
