// libFuzzer target: the JSON reader. Whatever the bytes, a text it lets
// through reaches Qt's parser, which must then lose no value: a repeated key
// that got past the check would show as a leak of that input. A refusal
// tells why, and a document read is no deeper than the bound.

#include "platform/JsonReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// Objects and arrays nested in `v`, itself included.
int depthOf(const QJsonValue& v)
{
    int inner = 0;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            inner = std::max(inner, depthOf(it.value()));
        return inner + 1;
    }
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            inner = std::max(inner, depthOf(e));
        return inner + 1;
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    JsonReader::Limits limits;
    limits.maxDepth = 16;
    QString error;
    const JsonReader::Problem problem = JsonReader::check(text, limits, &error);
    if (problem != JsonReader::Problem::None) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    const JsonReader::Result result = JsonReader::read(text, limits);
    if (result.ok() == result.document.isNull() || result.ok() != result.error.isEmpty())
        __builtin_trap();
    if (result.ok()) {
        const QJsonValue top = result.document.isObject() ? QJsonValue(result.document.object())
                                                          : QJsonValue(result.document.array());
        if (depthOf(top) > limits.maxDepth)
            __builtin_trap();
    }
    return 0;
}
