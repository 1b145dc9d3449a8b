#include "settings/PackageTarStream.h"

#include <lzma.h>
#include <zlib.h>

#include <cstring>

using PackageCheck::Refusal;

namespace {
constexpr qint64 kBlock = 1 << 16;
constexpr int kTarBlock = 512;
} // namespace

// Walks the tar stream block by block: each header's checksum, the data it
// announces, and the zero block that ends the archive.
class TarWalker {
public:
    bool feed(const char* data, size_t size)
    {
        while (size > 0 && error_.isEmpty()) {
            if (ended_) {
                // After the end block only zero padding may follow.
                for (size_t i = 0; i < size; ++i)
                    if (data[i] != 0)
                        return fail(QStringLiteral("data after the end of the tar archive"));
                return true;
            }
            if (skip_ > 0) {
                const size_t n = size_t(qMin<quint64>(skip_, size));
                skip_ -= n;
                data += n;
                size -= n;
                continue;
            }
            const size_t n = qMin(size, size_t(kTarBlock - filled_));
            std::memcpy(header_ + filled_, data, n);
            filled_ += int(n);
            data += n;
            size -= n;
            if (filled_ == kTarBlock) {
                filled_ = 0;
                header();
            }
        }
        return error_.isEmpty();
    }
    bool finish(QString* why) const
    {
        if (!error_.isEmpty())
            *why = error_;
        else if (!ended_)
            *why = QStringLiteral("the tar archive has no end block: it is cut short");
        return error_.isEmpty() && ended_;
    }
    const QString& error() const { return error_; }

private:
    bool fail(const QString& why)
    {
        if (error_.isEmpty())
            error_ = why;
        return false;
    }
    static quint64 octal(const char* field, int length, bool* ok)
    {
        quint64 v = 0;
        int i = 0;
        while (i < length && (field[i] == ' ' || field[i] == 0))
            ++i;
        for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i)
            v = v * 8 + quint64(field[i] - '0');
        for (; i < length; ++i)
            if (field[i] != ' ' && field[i] != 0)
                *ok = false;
        return v;
    }
    void header()
    {
        bool zero = true;
        for (char c : header_)
            zero = zero && c == 0;
        if (zero) {
            ended_ = true;
            return;
        }
        bool ok = true;
        const quint64 stored = octal(header_ + 148, 8, &ok);
        quint64 sum = 0;
        for (int i = 0; i < kTarBlock; ++i)
            sum += (i >= 148 && i < 156) ? quint64(' ') : quint64(static_cast<unsigned char>(header_[i]));
        if (!ok || stored != sum) {
            fail(QStringLiteral("tar header %1 does not check").arg(headers_));
            return;
        }
        quint64 size = 0;
        if (static_cast<unsigned char>(header_[124]) & 0x80) {
            // Base-256 size of a large member.
            for (int i = 125; i < 136; ++i)
                size = (size << 8) | static_cast<unsigned char>(header_[i]);
        } else {
            size = octal(header_ + 124, 12, &ok);
        }
        const char type = header_[156];
        // Links, folders and device entries carry no data whatever their size says.
        if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6')
            size = 0;
        skip_ = (size + kTarBlock - 1) / kTarBlock * kTarBlock;
        ++headers_;
    }

    char header_[kTarBlock] = {};
    int filled_ = 0;
    quint64 skip_ = 0;
    int headers_ = 0;
    bool ended_ = false;
    QString error_;
};

PackageTarStream::PackageTarStream(const QString& path, bool xz, qint64 maxInflated)
    : file_(path), tar_(std::make_unique<TarWalker>()), out_(kBlock, Qt::Uninitialized), maxInflated_(maxInflated)
{
    if (!file_.open(QIODevice::ReadOnly)) {
        fail(Refusal::Damaged, QStringLiteral("%1 cannot be read").arg(path));
        return;
    }
    if (xz)
        openXz();
    else
        openGzip();
}

PackageTarStream::~PackageTarStream()
{
    if (close_)
        close_();
}

qint64 PackageTarStream::fail(Refusal refusal, const QString& why)
{
    if (verdict_.ok())
        verdict_ = PackageCheck::Verdict{refusal, why};
    return -1;
}

void PackageTarStream::openGzip()
{
    auto z = std::make_shared<z_stream>();
    *z = z_stream{};
    if (inflateInit2(z.get(), 16 + MAX_WBITS) != Z_OK) {
        fail(Refusal::Damaged, QStringLiteral("no inflater"));
        return;
    }
    close_ = [z] { inflateEnd(z.get()); };
    step_ = [this, z](const uchar* in, size_t inSize, uchar* out, size_t outSize, size_t* consumed, size_t* produced) {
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
            if (*consumed == inSize && file_.atEnd())
                return 1;
            inflateReset(z.get());
            return 0;
        }
        return r == Z_OK || (r == Z_BUF_ERROR && inSize == 0) ? 0 : -1;
    };
}

void PackageTarStream::openXz()
{
    auto x = std::make_shared<lzma_stream>();
    *x = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(x.get(), UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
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
        const lzma_ret r = lzma_code(x.get(), file_.atEnd() ? LZMA_FINISH : LZMA_RUN);
        *consumed = inSize - x->avail_in;
        *produced = outSize - x->avail_out;
        if (r == LZMA_STREAM_END)
            return 1;
        return r == LZMA_OK || (r == LZMA_BUF_ERROR && inSize == 0) ? 0 : -1;
    };
}

qint64 PackageTarStream::next(const char** data)
{
    while (verdict_.ok()) {
        if (ended_)
            return 0;
        if (inAt_ == in_.size() && !pending_) {
            in_ = file_.read(kBlock);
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
        if (r < 0)
            return fail(Refusal::Damaged, QStringLiteral("the compressed stream is damaged"));
        if (r == 1) {
            ended_ = true;
            if (inAt_ < in_.size() || !file_.atEnd())
                return fail(Refusal::Damaged, QStringLiteral("data after the end of the compressed stream"));
        }
        if (produced == 0) {
            if (r == 0 && consumed == 0 && inAt_ < in_.size())
                return fail(Refusal::Damaged, QStringLiteral("the compressed stream is damaged"));
            continue;
        }
        inflated_ += qint64(produced);
        if (inflated_ > maxInflated_)
            return fail(Refusal::TooLarge,
                        QStringLiteral("the package inflates to more than %1 bytes").arg(maxInflated_));
        if (!tar_->feed(out_.constData(), produced))
            return fail(Refusal::Damaged, tar_->error());
        *data = out_.constData();
        return qint64(produced);
    }
    return -1;
}

PackageCheck::Verdict PackageTarStream::finish()
{
    const char* data = nullptr;
    while (next(&data) > 0) {
    }
    QString why;
    if (verdict_.ok() && !tar_->finish(&why))
        fail(Refusal::Damaged, why);
    return verdict_;
}
