#pragma once
// The tar stream of a ".tar.gz" or ".tar.xz" package, inflated block by block
// as a reader asks for it (libarchive reads the entries from it). On the
// way it checks what the entry reader does not: the compressed stream is
// whole (each gzip member's trailer, or the xz stream's checks) with nothing
// after it, a gzip of several members is read through them all; the tar
// headers as GNU tar reads them (PackageTarHeaders). What it inflates is
// bounded: it stops as soon as the bound is passed.
//
// An xz stream must carry a check of its data that the decoder verifies
// (CRC32, CRC64 or SHA-256; `xz --check=none` makes one without, whose
// damage nothing would notice), and may need at most kXzMemory to decode:
// a stream may declare a dictionary of up to 4 GiB, which the decoder
// would take and fill.

#include "settings/PackageCheck.h"

#include <QByteArray>

#include <functional>
#include <memory>

class PackageFile;
class PackageTarHeaders;

class PackageTarStream {
public:
    // What the decoder of an xz stream may take: xz -9 (and -9e), the
    // largest preset, needs 65 MiB to decode; twice that leaves room for a
    // stream made with a larger dictionary by hand.
    static constexpr quint64 kXzMemory = quint64(128) << 20;

    // `xz` picks the xz decoder, else gzip. `file` stays open while the
    // stream is read.
    PackageTarStream(const PackageFile& file, bool xz, qint64 maxInflated);
    ~PackageTarStream();
    PackageTarStream(const PackageTarStream&) = delete;
    PackageTarStream& operator=(const PackageTarStream&) = delete;

    // The next inflated bytes: their count, 0 at the stream's end, -1 once
    // something was refused (verdict()).
    qint64 next(const char** data);
    // Reads what the entry reader left to the end (the padding after the
    // end block) and finishes the checks; the verdict on the whole stream,
    // which refuses members the entry reader did not take.
    PackageCheck::Verdict finish();
    const PackageCheck::Verdict& verdict() const { return verdict_; }
    // The name GNU tar gives the next member the entry reader has not
    // taken; false when none is left.
    bool takeName(QByteArray* name);

private:
    // What one decoding step found.
    enum StepEnd { kEnd = 1, kGoOn = 0, kDamaged = -1, kAfterEnd = -2, kNoCheck = -3, kUnknownCheck = -4, kTooMuchMemory = -5 };
    using Step = std::function<int(const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed,
                                   size_t* produced)>;
    qint64 fail(PackageCheck::Refusal refusal, const QString& why);
    qint64 failStep(int end);
    void openGzip();
    void openXz();

    bool atEnd() const;

    const PackageFile& file_;
    qint64 offset_ = 0;
    std::unique_ptr<PackageTarHeaders> tar_;
    Step step_;
    std::function<void()> close_;
    QByteArray in_;
    int inAt_ = 0;
    QByteArray out_;
    bool pending_ = false;  // the decoder may hold output without more input
    bool ended_ = false;
    qint64 inflated_ = 0;
    qint64 maxInflated_ = 0;
    PackageCheck::Verdict verdict_;
};
