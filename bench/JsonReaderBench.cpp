// The JSON reader's check beside Qt's parse alone, on a heartbeat answer and
// on a table of 2000 rows of 10 members (about 300 KB): the cost of the check
// is the difference of the two.

#include "platform/JsonReader.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

QByteArray heartbeat()
{
    return R"({"code":0,"msg":"OK","result":{"cntserver":true,"needokimg":true,"needvideo":false,"register":true}})";
}

QByteArray table()
{
    QByteArray text = "{\"code\":0,\"result\":[";
    for (int row = 0; row < 2000; ++row) {
        if (row)
            text += ',';
        text += '{';
        for (int k = 0; k < 10; ++k)
            text += (k ? ",\"" : "\"") + QByteArray("member") + QByteArray::number(k) + "\":\"value "
                    + QByteArray::number(row * 10 + k) + '"';
        text += '}';
    }
    return text + "]}";
}

QByteArray body(int which) { return which == 0 ? heartbeat() : table(); }

void BM_QtParseOnly(benchmark::State& state)
{
    const QByteArray text = body(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_CheckedRead(benchmark::State& state)
{
    const QByteArray text = body(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonReader::read(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

} // namespace

BENCHMARK(BM_QtParseOnly)->Arg(0)->Arg(1);
BENCHMARK(BM_CheckedRead)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
