// libFuzzer target of the update server's readers: the input is a listing
// page as the server sends it, read by UpdateServerReader (parsed as XML,
// packages and their checksum files or else folders found in its body), and
// a checksum file read by UpdateDownload::checksumOf. A folder found leads
// to no request: the base address is no http address, so the reader's
// request of a listing below fails at once, as an unreachable server does.
//
// What the download later trusts must hold whatever the page: the three
// lists of a listing stay paired, every package is a "V17"/"v17" name of an
// archive kind below the listing's address, its checksum address is empty or
// the package's address with ".sha256", and a checksum is 64 lower-case hex
// digits taken from the file. A page is as long as a listing may be (1 MiB):
// one nested too deeply is refused before it is parsed, and yields nothing;
// one the nesting count finds no XML is no XML to the document either (the
// count refuses nothing the document would read).

#include "fuzz/QuietLog.h"
#include "settings/ListingNesting.h"
#include "settings/UpdateDownload.h"
#include "settings/UpdateServerReader.h"

#include <QDomDocument>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {
const QString kListing = QStringLiteral("fuzz://update/V17/");

void checkListings(const UpdateServerReader& reader)
{
    if (reader.packageLists.size() > UpdateServerReader::kMaxListings
        || reader.categories.size() > UpdateServerReader::kMaxListings * 1000)
        __builtin_trap();
    for (const stu_packageInfos& list : reader.packageLists) {
        if (list.names.size() != list.urls.size() || list.names.size() != list.checksums.size()
            || list.names.size() > UpdateServerReader::kMaxPackages)
            __builtin_trap();
        for (int i = 0; i < list.names.size(); ++i) {
            const QString& name = list.names[i];
            if (!name.startsWith(QLatin1String("V17")) && !name.startsWith(QLatin1String("v17")))
                __builtin_trap();
            if (!list.urls[i].startsWith(kListing) || list.urls[i].mid(kListing.size()).contains(QLatin1Char('/')))
                __builtin_trap();
            if (!list.checksums[i].isEmpty() && list.checksums[i] != list.urls[i] + QStringLiteral(".sha256"))
                __builtin_trap();
            int at = -1;
            int index = -1;
            if (!reader.find(name, &at, &index) || reader.packageLists[at].names[index] != name)
                __builtin_trap();
        }
    }
}

// The reader's verdict on the page against the nesting count and the
// document's own parse.
void checkNesting(const UpdateServerReader& reader, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    const ListingNesting::Result nesting = ListingNesting::check(bytes, UpdateServerReader::kMaxListingDepth);
    const bool tooDeep = nesting.verdict == ListingNesting::Verdict::TooDeep;
    if (tooDeep != (reader.refusal == UpdateServerReader::Refusal::TooDeep))
        __builtin_trap();
    if (tooDeep && (!reader.packageLists.isEmpty() || !reader.categories.isEmpty()))
        __builtin_trap();
    if (nesting.verdict == ListingNesting::Verdict::NotXml && QDomDocument().setContent(bytes))
        __builtin_trap();
}

void checkChecksum(const QByteArray& text)
{
    const QByteArray sum = UpdateDownload::checksumOf(text);
    if (sum.isEmpty())
        return;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(QString::fromLatin1(sum)).hasMatch() || !text.toLower().contains(sum))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    UpdateServerReader reader(QStringLiteral("fuzz://update/"));
    reader.currentUrl = kListing;
    QString text = QString::fromUtf8(bytes);
    text.remove(QStringLiteral("<hr>"));
    reader.analysisdata(text);
    checkListings(reader);
    checkNesting(reader, text);
    checkChecksum(bytes);
    return 0;
}
