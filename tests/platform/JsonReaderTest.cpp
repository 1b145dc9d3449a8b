// The JSON reader's checks before Qt parses a text: repeated keys wherever
// they are, keys equal only after their escapes are decoded, the nesting and
// size bounds; and texts that pass read exactly as Qt reads them. Also run
// under the sanitizers: a repeated key that reached Qt's parser would leak.

#include "platform/JsonReader.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <gtest/gtest.h>

namespace {

using Problem = JsonReader::Problem;

// Gives each problem a word, so a failed comparison prints "too deep" rather than a bare enum
// number.
const char* problemName(Problem p)
{
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when Problem gains one.
    switch (p) {
    case Problem::None: return "none";
    case Problem::TooLarge: return "too large";
    case Problem::TooDeep: return "too deep";
    case Problem::RepeatedKey: return "repeated key";
    case Problem::NotJson: return "not JSON";
    }
    return "?";
}

// Wraps inner in depth arrays: nested(2) gives [[1]]. The tests use 64 and 65, the last depth that
// passes and the first that is refused under the default limits.
QByteArray nested(int depth, const QByteArray& inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// An object of the members "k0" ... "k<n-1>", then those of `more`.
QByteArray manyKeys(int n, const QByteArray& more = QByteArray())
{
    // Each member ends in a comma and the closing "end" member has none, so the text is valid only
    // if more is empty or ends in a comma itself. manyKeys(2) gives {"k0": [0],"k1": [1],"end":
    // 0}.
    QByteArray text = "{";
    for (int i = 0; i < n; ++i)
        text += "\"k" + QByteArray::number(i) + "\": [" + QByteArray::number(i) + "],";
    return text + more + "\"end\": 0}";
}

} // namespace

// Every row must come back with its own problem, a null document and a message that contains the
// row's inError text.
TEST(JsonReaderTest, RefusesRepeatedKeysAndBoundsBeforeQtParses)
{
    struct Case {
        const char* name;
        QByteArray text;
        Problem problem;
        const char* inError;
    };
    // The wrapping adds 8 bytes to maxBytes letters, so the text is 1048584 bytes long against a
    // limit of 1048576. It is otherwise valid, which leaves size as the one reason to refuse it.
    const QByteArray big = "{\"a\":\"" + QByteArray(JsonReader::Limits().maxBytes, 'x') + "\"}";
    // Keys count as repeated within one object only: in the row where a nested object closes
    // first, the inner "a" keys do not matter, the second outer one does. manyKeys(16) followed by
    // "k0" makes the repeat the 17th key. In the last row the missing comma comes before the
    // second "a", and the answer is a syntax problem, not a repeated key.
    const Case cases[] = {
        {"top level", R"({"a": {"x": 1}, "a": {"y": 2}})", Problem::RepeatedKey, "\"a\" twice"},
        {"top level, scalar values", R"({"a": 1, "b": 2, "a": 3})", Problem::RepeatedKey, "\"a\""},
        {"nested object", R"({"r": {"k": [1], "q": 0, "k": [2]}})", Problem::RepeatedKey, "\"k\""},
        {"object in an array element", R"([1, {"a": 1}, {"b": {"c": 1, "c": 2}}])", Problem::RepeatedKey, "\"c\""},
        {"escaped equal to plain", R"({"a": {"x": 1}, "\u0061": 2})", Problem::RepeatedKey, "\"a\""},
        {"escaped upper-case hex", R"({"\u00E9": 1, "é": 2})", Problem::RepeatedKey, "twice"},
        {"surrogate pair equal to the raw character", R"({"\ud83d\ude00": {"x": 1}, "😀": 2})",
         Problem::RepeatedKey, "twice"},
        {"lone surrogate equal to the replacement character", "{\"\\ud800\": {\"x\": 1}, \"\xef\xbf\xbd\": 2}",
         Problem::RepeatedKey, "twice"},
        {"escaped high byte equal to what Qt reads for it",
         "{\"\\\xc3\": {\"x\": 1}, \"\xed\x9e\xbf\xef\xbf\xbd\": 2}", Problem::RepeatedKey, "twice"},
        {"lone surrogate among many keys", manyKeys(20, "\"\\udc00\": [1], \"\xef\xbf\xbd\": 2,"),
         Problem::RepeatedKey, "twice"},
        {"needless escape equal to the letter", R"({"\x": {"y": 1}, "x": 2})", Problem::RepeatedKey, "\"x\""},
        {"escaped slash and quote", R"({"a/\"": 1, "a\/\u0022": 2})", Problem::RepeatedKey, "twice"},
        {"repeated after a nested object closed", R"({"a": {"a": 1}, "b": [{"a": 1}], "a": 0})",
         Problem::RepeatedKey, "\"a\""},
        {"among many keys", manyKeys(40, R"("k7": 1,)"), Problem::RepeatedKey, "\"k7\" twice"},
        {"among many keys, at the 17th", manyKeys(16, R"("k0": 1,)"), Problem::RepeatedKey, "\"k0\" twice"},
        {"hostile key shown bounded", "{\"" + QByteArray(300, 'k') + "\": 1, \"" + QByteArray(300, 'k') + "\": 2}",
         Problem::RepeatedKey, "kkk..."},
        {"deep nesting", nested(65), Problem::TooDeep, "deeper than 64"},
        {"deep objects", QByteArray("{\"a\":").repeated(65) + "1" + QByteArray(65, '}'), Problem::TooDeep,
         "deeper than 64"},
        {"huge body", big, Problem::TooLarge, "more than the 1048576 bytes"},
        {"syntax left to Qt", R"({"a": 1,})", Problem::NotJson, "not valid JSON"},
        {"top-level number", "1", Problem::NotJson, "not valid JSON"},
        {"empty", "", Problem::NotJson, "not valid JSON"},
        {"repeated key after broken syntax", R"({"a": 1 "a": 2})", Problem::NotJson, "not valid JSON"},
    };
    for (const Case& c : cases) {
        const JsonReader::Result r = JsonReader::read(c.text);
        // One side is made a std::string so that the texts are compared; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(problemName(r.problem), std::string(problemName(c.problem))) << c.name;
        EXPECT_TRUE(r.document.isNull()) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.inError))) << c.name << ": " << r.error.toStdString();
    }
}

// Qt's own parse of the same text is the reference, so acceptance and content are both checked
// against it.
TEST(JsonReaderTest, ValidTextsReadAsQtReadsThem)
{
    const QByteArray cases[] = {
        R"({"code":0,"msg":"OK"})",
        R"({"result": {"cntserver": true, "register": true, "needokimg": true, "needvideo": false}})",
        R"([{"a": 1}, {"a": 2}, {"a": {"a": {"a": []}}}])",
        R"({"a": 1, "A": 2, "a ": 3, "\u0000a": 4, "a\u0000": 5})",
        R"({"\ud800": 1, "\udc00": 2, "\ud83d": 3, "\ude00": 4})",
        R"({"key": "\"a\": 1, \"a\": 2", "text": "{\"x\":1,\"x\":2}", "x": "}{][,:"})",
        "\xef\xbb\xbf{\"bom\": [1.5, -0, 1e5, .5, 1., true, false, null]}",
        " \t\r\n{ } \n",
        "[]",
        nested(64),
        manyKeys(40),
        manyKeys(20, R"("\ud800": 1, "\udc00": 2, "\ufffd": 3,)"),
        "[" + manyKeys(20) + "," + manyKeys(20) + "]",
        "{\"" + QByteArray(1000, 'k') + "\": \"" + QByteArray(1000, 'v') + "\"}",
    };
    for (const QByteArray& text : cases) {
        const JsonReader::Result r = JsonReader::read(text);
        QJsonParseError error;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
        // Qt has to accept the text first; otherwise two null documents could compare equal below
        // and prove nothing.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.constData();
        EXPECT_TRUE(r.ok()) << text.constData() << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.isEmpty());
        EXPECT_EQ(r.document, qt) << text.constData();
    }
    // The bounds are the caller's to choose.
    JsonReader::Limits tight;
    // Each refused text breaks just one of the two bounds: [[[1]]] has 7 bytes but depth 3, and
    // [1,2,3,4] has depth 1 but 9 bytes. [[1]] sits exactly on the depth bound and passes.
    tight.maxBytes = 8;
    tight.maxDepth = 2;
    EXPECT_TRUE(JsonReader::read("[[1]]", tight).ok());
    EXPECT_EQ(JsonReader::read("[[[1]]]", tight).problem, Problem::TooDeep);
    EXPECT_EQ(JsonReader::read("[1,2,3,4]", tight).problem, Problem::TooLarge);
    EXPECT_EQ(JsonReader::read(R"({"a":1})").object().value(QStringLiteral("a")).toInt(), 1);
}
