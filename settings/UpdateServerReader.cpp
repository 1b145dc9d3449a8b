/*
 * Walks the update server's listings and collects the packages and folders they name. getNodeInfos
 * fetches a page, analysisdata checks its nesting and parses it, and parseTrxMembers either
 * records the page's packages or calls getNodeInfos again for the folders it accepts, so the walk
 * is a recursion. The count of calls and the refusal are shared by the whole walk and cut it
 * short; find() then searches what was collected.
 */
#include "settings/UpdateServerReader.h"

#include "settings/HttpGet.h"
#include "settings/ListingNesting.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomNode>
#include <QUrl>

namespace {

const QString kChecksum = QStringLiteral(".sha256");

// A name from the server as one part of an address.
QString urlPart(const QString& name)
{
    // A slash or blank inside the name is encoded too, so the name stays a single step of the
    // path.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

UpdateServerReader::UpdateServerReader(const QString& baseUrl) : base_(baseUrl) {}

void UpdateServerReader::read()
{
    reachable = true;
    if (base_.isEmpty()) {
        qWarning() << "update server: no address configured";
        reachable = false;
        return;
    }
    getNodeInfos(base_);
}

void UpdateServerReader::getNodeInfos(const QString& url)
{
    if (refusal != Refusal::None) {
        qWarning().noquote() << "update server: listing not read after a refused one:" << url;
        return;
    }
    // The count covers the whole recursion, so a server whose V17 folder keeps naming another V17
    // folder ends after 32 requests.
    if (calls_ >= kMaxListings) {
        qWarning().noquote() << "update server: listing not read, too many listings:" << url;
        return;
    }
    ++calls_;
    qInfo().noquote() << "update server: listing" << calls_ << url;
    const HttpGetResult r = httpGet(QUrl(url), kListingWaitMs, kTransferTimeoutMs, kMaxListingBytes);
    qInfo().noquote() << "update server: listing" << calls_ << "done";
    if (!r.finished) {
        reachable = false;
        qWarning().noquote() << "error" << url << r.error;
        return;
    }
    if (!r.ok) {
        qWarning().noquote() << "update server:" << url << r.error;
        return;
    }
    reachable = true;
    const int zero = r.body.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? r.body : r.body.left(zero));
    text.remove(QStringLiteral("<hr>"));
    currentUrl = url;
    analysisdata(text);
}

bool UpdateServerReader::analysisdata(const QString& text)
{
    // The check and the parser get the same bytes, so the depth found by the one holds for the
    // other.
    const QByteArray bytes = text.toLocal8Bit();
    const ListingNesting::Result nesting = ListingNesting::check(bytes, kMaxListingDepth);
    if (nesting.verdict == ListingNesting::Verdict::TooDeep) {
        if (refusal == Refusal::None)
            refusal = Refusal::TooDeep;
        qWarning().noquote() << "update server: listing refused, its elements nest deeper than" << kMaxListingDepth
                             << "(line" << nesting.line << "column" << nesting.column << "):" << currentUrl;
        return false;
    }
    QString message = nesting.error;
    int line = nesting.line;
    int column = nesting.column;
    QDomDocument doc;
    if (nesting.verdict == ListingNesting::Verdict::NotXml || !doc.setContent(bytes, &message, &line, &column)) {
        qDebug().noquote() << "Error: Parse error at line " << line << ", column " << column << ":" << message;
        return false;
    }
    parseTrxMembers(doc.documentElement());
    return true;
}

void UpdateServerReader::parseTrxMembers(const QDomElement& root)
{
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.isNull() || element.tagName() != QLatin1String("body"))
            continue;
        QStringList pieces;
        for (const QString& part : element.text().split(QLatin1Char('/')))
            pieces += part.split(QStringLiteral("\r\n"));

        stu_packageInfos found;
        QStringList checksummed;
        const QString listing = currentUrl;
        for (int i = 0; i + 1 < pieces.size(); ++i) {
            const QString& piece = pieces[i];
            // Tested before the kinds: with a kind "zip", the piece "V17a.zip.sha256" contains
            // ".zip" as well and would be recorded as a package.
            const int sum = piece.indexOf(kChecksum);
            if (sum >= 0) {
                checksummed << piece.left(sum).trimmed();
                continue;
            }
            for (const QString& kind : package) {
                const int at = piece.lastIndexOf(QLatin1Char('.') + kind);
                if (at < 0)
                    continue;
                // With the kind "zip", the piece "V17_a.zip 12M" has its last ".zip" at 5 and is
                // cut to 5 + 1 + 3 = 9 characters, "V17_a.zip".
                const QString name = piece.left(at + 1 + kind.size());
                if (!name.startsWith(QLatin1String("V17")) && !name.startsWith(QLatin1String("v17")))
                    continue;
                // Leaves only the loop over the kinds; later pieces are still read, so a checksum
                // listed past the limit is found for a package already kept.
                if (found.names.size() >= kMaxPackages)
                    break;
                found.names << name;
                found.urls << listing + urlPart(name);
            }
        }
        // Paired after the loop, since a checksum may be listed before or after its package. Each
        // name gets an entry, empty or not, which keeps the three lists equally long. A body with
        // packages is not searched for folders.
        if (!found.names.isEmpty()) {
            for (const QString& name : found.names)
                found.checksums << (checksummed.contains(name) ? listing + urlPart(name + kChecksum) : QString());
            packageLists.append(found);
            return;
        }
        // A folder is a name followed by a piece of one blank: "cam/ \r\nV17/ \r\nend" splits into
        // "cam", " ", "V17", " ", "end" and yields cam and V17.
        for (int i = 1; i + 1 < pieces.size(); ++i) {
            if (pieces[i] != QLatin1String(" "))
                continue;
            const QString folder = pieces[i - 1];
            if (folder.trimmed().isEmpty())
                continue;
            // A name without "V" is a category and is read below the base address; of the others
            // only the exact "V17" is followed, so "V16" is passed over.
            if (!folder.contains(QLatin1Char('V'))) {
                categories.append(folder);
                getNodeInfos(base_ + urlPart(folder) + QLatin1Char('/'));
            } else if (folder == QLatin1String("V17")) {
                // Below the listing that names it, not the last one read.
                getNodeInfos(listing + folder + QLatin1Char('/'));
            }
        }
    }
}

bool UpdateServerReader::find(const QString& name, int* list, int* index) const
{
    for (int l = 0; l < packageLists.size(); ++l) {
        const int i = packageLists[l].names.indexOf(name);
        if (i >= 0) {
            *list = l;
            *index = i;
            return true;
        }
    }
    return false;
}
