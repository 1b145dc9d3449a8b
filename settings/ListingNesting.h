#pragma once
// How deeply the elements of an update server's listing nest, read before
// the listing is loaded into a QDomDocument. Qt 5 reads a document's bytes
// with QXmlSimpleReader, which descends one call per element, and the
// document's tree is walked the same way (its text, its destruction): a
// listing nested some ten thousand elements deep overflows the stack. The
// count reads the bytes with that very parser, set up as the document sets it
// up, so it sees the elements the document would build, those of expanded
// entities included, and it stops at the first element past the bound, before
// the parser has gone any deeper.

#include <QByteArray>
#include <QString>

class ListingNesting {
public:
    enum class Verdict {
        Within,  // well-formed, no element deeper than the bound
        TooDeep, // an element past the bound; nothing after it was read
        NotXml,  // a parse error before any element past the bound
    };
    struct Result {
        Verdict verdict = Verdict::Within;
        int line = 0;  // where the reading stopped (TooDeep, NotXml)
        int column = 0;
        QString error; // the parser's message (NotXml)
    };

    // `maxDepth`: the deepest element allowed, the document's root being 1.
    static Result check(const QByteArray& xml, int maxDepth);
};
