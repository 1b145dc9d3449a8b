#pragma once
// Reads the update server's listings: HTML pages that parse as XML once
// every "<hr>" is removed. The base listing names categories (folders) or
// packages; every category's listing is read in turn. A package is a name
// starting with "V17" or "v17" cut after one of the archive kinds of
// `package`; a checksum file "<package>.sha256" beside it is remembered for
// the download. Listings are waited for in a local event loop. A listing
// whose elements nest deeper than kMaxListingDepth is refused before it is
// parsed (the parse would overflow the stack), and with it the whole server:
// nothing further is read.

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The packages of one listing; the lists are paired by position.
struct stu_packageInfos {
    QStringList names;
    QStringList urls;       // listing address followed by the name
    QStringList checksums;  // address of "<name>.sha256", "" when none is published
};

class UpdateServerReader {
public:
    static constexpr int kListingWaitMs = 1000;
    static constexpr int kTransferTimeoutMs = 3000;
    static constexpr qint64 kMaxListingBytes = 1 << 20;
    static constexpr int kMaxListings = 32;   // one server read reads no more
    static constexpr int kMaxPackages = 1000; // per listing
    static constexpr int kMaxListingDepth = 256; // elements, the root being 1

    // Why a listing was refused.
    enum class Refusal {
        None,
        TooDeep, // elements nested deeper than kMaxListingDepth
    };

    explicit UpdateServerReader(const QString& baseUrl);

    // Reads the base listing and, through it, every listing below.
    void read();

    // Reads one listing and parses it.
    void getNodeInfos(const QString& url);
    // Parses a listing's text; false when it is no XML or is refused.
    bool analysisdata(const QString& text);
    // Finds packages, or else folders, in the body of a parsed listing.
    void parseTrxMembers(const QDomElement& root);

    // The list and position of a package name, false when none has it.
    bool find(const QString& name, int* list, int* index) const;

    bool reachable = true;
    Refusal refusal = Refusal::None; // the first listing refused
    QString currentUrl;
    QVector<QString> categories;
    QList<stu_packageInfos> packageLists;

private:
    QString base_;
    int calls_ = 0;
};
