/*
 * Inflates a compressed tar in blocks and shows each block to the tar header checks before the
 * caller gets it. The constructor stores the chosen decoder as two closures, step_ and close_, so
 * next() runs one loop for gzip and xz alike. The caller pulls data with next(), pairs its own
 * entries with takeName(), and calls finish() last. The first refusal stays in verdict_, and from
 * then on next() returns -1.
 */
#include "settings/PackageTarStream.h"

#include "settings/PackageFile.h"
#include "settings/PackageTarHeaders.h"

#include <lzma.h>
#include <zlib.h>

#include <cstring>

using PackageCheck::Refusal;

namespace {
constexpr qint64 kBlock = 1 << 16;
} // namespace

PackageTarStream::PackageTarStream(const PackageFile& file, bool xz, qint64 maxInflated)
    : file_(file), tar_(std::make_unique<PackageTarHeaders>()), out_(kBlock, Qt::Uninitialized), maxInflated_(maxInflated)
{
    // After a failure here or in one of the open methods step_ stays empty; next() tests verdict_
    // before it would call it.
    if (!file_.isOpen()) {
        fail(Refusal::Damaged, file_.error());
        return;
    }
    if (xz)
        openXz();
    else
        openGzip();
}

PackageTarStream::~PackageTarStream()
{
    // Set only once the decoder is initialised, so a failed open leaves nothing to release.
    if (close_)
        close_();
}

// True once the last byte of the file is in in_, not once it is decoded: next() advances offset_
// before it calls step_.
bool PackageTarStream::atEnd() const { return offset_ >= file_.size(); }

qint64 PackageTarStream::fail(Refusal refusal, const QString& why)
{
    // The first refusal wins; later ones are mostly its consequences. The -1 is what next() hands
    // to its caller.
    if (verdict_.ok())
        verdict_ = PackageCheck::Verdict{refusal, why};
    return -1;
}

void PackageTarStream::openGzip()
{
    // Shared because both closures use the one z_stream and std::function needs captures it can
    // copy.
    auto z = std::make_shared<z_stream>();
    *z = z_stream{};
    // Adding 16 to the window bits makes zlib accept only a gzip wrapper and check the CRC and
    // length in its trailer.
    if (inflateInit2(z.get(), 16 + MAX_WBITS) != Z_OK) {
        fail(Refusal::Damaged, QStringLiteral("no inflater"));
        return;
    }
    close_ = [z] { inflateEnd(z.get()); };
    // Whether a member has ended and nothing of another was inflated yet.
    auto between = std::make_shared<bool>(false);
    step_ = [this, z, between](const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed, size_t* produced) {
        z->next_in = const_cast<uchar*>(in);
        z->avail_in = uInt(inSize);
        z->next_out = out;
        z->avail_out = uInt(outSize);
        const int r = inflate(z.get(), Z_NO_FLUSH);
        *consumed = inSize - z->avail_in;
        *produced = outSize - z->avail_out;
        if (r == Z_STREAM_END) {
            // A member ends; another one may follow (a gzip of several
            // members is one stream to every gzip reader).
            if (*consumed == inSize && atEnd())
                return kEnd;
            // The decoder now expects another gzip header, in the rest of this block or in the
            // next one read.
            inflateReset(z.get());
            *between = true;
            return kGoOn;
        }
        // A gzip header yields no output, so the flag survives it and a bad header counts as data
        // after the end. Z_BUF_ERROR without input only means that no output was held back.
        if (r == Z_OK || (r == Z_BUF_ERROR && inSize == 0)) {
            *between = *between && *produced == 0;
            return kGoOn;
        }
        // What follows a member and is no member is data after the stream
        // (zero padding among it, which gzip skips: refused all the same).
        return *between ? kAfterEnd : kDamaged;
    };
}

void PackageTarStream::openXz()
{
    auto x = std::make_shared<lzma_stream>();
    *x = LZMA_STREAM_INIT;
    // Each stream of a concatenation says whether it has no check, or one
    // the decoder cannot verify (and would then skip).
    const uint32_t flags = LZMA_CONCATENATED | LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK;
    if (lzma_stream_decoder(x.get(), kXzMemory, flags) != LZMA_OK) {
        fail(Refusal::Damaged, QStringLiteral("no xz decoder"));
        return;
    }
    close_ = [x] { lzma_end(x.get()); };
    step_ = [this, x](const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed, size_t* produced) {
        x->next_in = in;
        x->avail_in = inSize;
        x->next_out = out;
        x->avail_out = outSize;
        // The whole file is the stream: the last block read finishes it.
        const lzma_ret r = lzma_code(x.get(), atEnd() ? LZMA_FINISH : LZMA_RUN);
        *consumed = inSize - x->avail_in;
        *produced = outSize - x->avail_out;
        switch (r) {
        case LZMA_STREAM_END:
            return kEnd;
        case LZMA_OK:
            return kGoOn;
        // Without input the call only asked for output held back, and next() reads on. With input
        // left, no progress means damage.
        case LZMA_BUF_ERROR:
            return inSize == 0 ? kGoOn : kDamaged;
        // Reported after a stream's header, before its data is decoded.
        case LZMA_NO_CHECK:
            return kNoCheck;
        case LZMA_UNSUPPORTED_CHECK:
            return kUnknownCheck;
        case LZMA_MEMLIMIT_ERROR:
            return kTooMuchMemory;
        default:
            return kDamaged;
        }
    };
}

qint64 PackageTarStream::failStep(int end)
{
    switch (end) {
    case kAfterEnd:
        return fail(Refusal::Damaged, QStringLiteral("data after the end of the compressed stream"));
    case kNoCheck:
        return fail(Refusal::Unsupported, QStringLiteral("the xz stream carries no check of its data (as xz "
                                                         "--check=none makes it): damage in it would go unnoticed"));
    case kUnknownCheck:
        return fail(Refusal::Unsupported, QStringLiteral("the xz stream carries a check of its data of a kind "
                                                         "the decoder cannot verify"));
    case kTooMuchMemory:
        return fail(Refusal::TooLarge, QStringLiteral("the xz stream needs more than %1 MiB of memory to decode "
                                                      "(its dictionary is larger than xz -9 makes one)")
                                           .arg(kXzMemory >> 20));
    default:
        return fail(Refusal::Damaged, QStringLiteral("the compressed stream is damaged"));
    }
}

qint64 PackageTarStream::next(const char** data)
{
    while (verdict_.ok()) {
        if (ended_)
            return 0;
        // A small input can fill out_ many times over. While the last step filled it, the decoder
        // is called again, even with no input left, before more is read.
        if (inAt_ == in_.size() && !pending_) {
            in_ = file_.read(offset_, kBlock);
            offset_ += in_.size();
            inAt_ = 0;
            if (in_.isEmpty())
                return fail(Refusal::Damaged, QStringLiteral("the compressed stream is cut short"));
        }
        size_t consumed = 0;
        size_t produced = 0;
        const int r = step_(reinterpret_cast<const uchar*>(in_.constData()) + inAt_, size_t(in_.size() - inAt_),
                            reinterpret_cast<uchar*>(out_.data()), size_t(out_.size()), &consumed, &produced);
        inAt_ += int(consumed);
        pending_ = produced == size_t(out_.size());
        // Bytes produced by a failing step are dropped, not handed on.
        if (r < 0)
            return failStep(r);
        if (r == kEnd) {
            // Output of this last step is still returned below; the following call returns 0.
            ended_ = true;
            if (inAt_ < in_.size() || !atEnd())
                return fail(Refusal::Damaged, QStringLiteral("data after the end of the compressed stream"));
        }
        if (produced == 0) {
            // A step that neither consumes nor produces would repeat forever on the same input.
            if (r == kGoOn && consumed == 0 && inAt_ < in_.size())
                return fail(Refusal::Damaged, QStringLiteral("the compressed stream is damaged"));
            continue;
        }
        inflated_ += qint64(produced);
        // Tested before the block is handed on: with a bound of 100000, two full blocks make
        // 131072 and the second is refused.
        if (inflated_ > maxInflated_)
            return fail(Refusal::TooLarge,
                        QStringLiteral("the package inflates to more than %1 bytes").arg(maxInflated_));
        // The header checks run first, so the caller never sees a block they refuse.
        if (!tar_->feed(out_.constData(), produced))
            return fail(tar_->verdict().refusal, tar_->verdict().why);
        *data = out_.constData();
        // The data lies in out_, which the next call overwrites.
        return qint64(produced);
    }
    return -1;
}

bool PackageTarStream::takeName(QByteArray* name) { return tar_->takeName(name); }

PackageCheck::Verdict PackageTarStream::finish()
{
    const char* data = nullptr;
    // Draining through next() also sends the remaining bytes through the decoder's and the tar
    // header checks.
    while (next(&data) > 0) {
    }
    if (verdict_.ok() && !tar_->finish())
        fail(tar_->verdict().refusal, tar_->verdict().why);
    // Names not yet taken count as a mismatch, so the entry reader must be done by now: with five
    // members read here and four taken, one is left and the package is refused.
    if (verdict_.ok() && tar_->membersLeft() > 0)
        fail(Refusal::Inconsistent,
             QStringLiteral("tar reads %1 members more than the entry reader").arg(tar_->membersLeft()));
    return verdict_;
}
