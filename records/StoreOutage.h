#pragma once
// The outage of a store whose file cannot be made or opened, told once. A
// store tries its file again at every reading or result it has to keep; the
// first try that fails is logged with its reason and what the store does
// meanwhile, the tries after it are not, and the first one that works again
// says so: one pair of log lines per outage, however long it lasts.

#include <QString>

class StoreOutage {
public:
    // `store`: how the log names the store ("temperature history").
    explicit StoreOutage(const QString& store) : store_(store) {}

    // A try failed for `why`; `meanwhile`: what the store does until it works.
    void failed(const QString& why, const QString& meanwhile);
    // A try worked.
    void worked();
    bool ongoing() const { return down_; }

private:
    QString store_;
    bool down_ = false;
};
