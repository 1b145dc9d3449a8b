#include "settings/ListingNesting.h"

#include <QBuffer>

// QXmlSimpleReader is deprecated in Qt 5.15, yet it is the parser
// QDomDocument::setContent reads bytes with; only that parser counts what
// the document would build.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>
#include <QXmlSimpleReader>

namespace {

// Counts open elements; refuses the one past the bound, which ends the
// parse then and there.
class DepthCounter : public QXmlDefaultHandler {
public:
    explicit DepthCounter(int maxDepth) : maxDepth_(maxDepth) {}

    void setDocumentLocator(QXmlLocator* locator) override { locator_ = locator; }
    bool startElement(const QString&, const QString&, const QString&, const QXmlAttributes&) override
    {
        if (++depth_ <= maxDepth_)
            return true;
        tooDeep = true;
        if (locator_) {
            line = locator_->lineNumber();
            column = locator_->columnNumber();
        }
        return false;
    }
    bool endElement(const QString&, const QString&, const QString&) override
    {
        --depth_;
        return true;
    }
    bool fatalError(const QXmlParseException& e) override
    {
        if (tooDeep)
            return false;
        error = e.message();
        line = e.lineNumber();
        column = e.columnNumber();
        return false;
    }
    QString errorString() const override { return QStringLiteral("elements nested too deeply"); }

    bool tooDeep = false;
    QString error;
    int line = 0;
    int column = 0;

private:
    QXmlLocator* locator_ = nullptr;
    const int maxDepth_;
    int depth_ = 0;
};

} // namespace

ListingNesting::Result ListingNesting::check(const QByteArray& xml, int maxDepth)
{
    QBuffer buffer;
    buffer.setData(xml);
    QXmlInputSource source(&buffer);
    QXmlSimpleReader reader;
    // As QDomDocument::setContent(const QByteArray&) sets its reader up
    // (without namespace processing).
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
    reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    reader.setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"), false);
    DepthCounter counter(maxDepth);
    reader.setContentHandler(&counter);
    reader.setErrorHandler(&counter);
    reader.setLexicalHandler(&counter);
    reader.setDeclHandler(&counter);
    reader.setDTDHandler(&counter);

    Result r;
    if (reader.parse(&source))
        return r;
    r.line = counter.line;
    r.column = counter.column;
    if (counter.tooDeep) {
        r.verdict = Verdict::TooDeep;
        return r;
    }
    r.verdict = Verdict::NotXml;
    r.error = counter.error.isEmpty() ? QStringLiteral("not read") : counter.error;
    return r;
}

QT_WARNING_POP
