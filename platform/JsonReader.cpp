#include "platform/JsonReader.h"

#include <QJsonParseError>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using Key = std::u16string;

// A key's place in the buffer of OpenKeys, and whether its text had an
// escape: Qt keeps such a key as UTF-16, any other as UTF-8.
struct Span {
    size_t from;
    size_t size;
    bool escaped;
};

// The next character of `s` from `i` as Qt reads a UTF-16 key when it
// compares it with a UTF-8 one: a surrogate pair as one character, a lone
// surrogate as U+FFFD.
char32_t nextChar(std::u16string_view s, size_t& i)
{
    const char16_t u = s[i++];
    if (u < 0xd800 || u > 0xdfff)
        return u;
    if (u <= 0xdbff && i < s.size() && s[i] >= 0xdc00 && s[i] <= 0xdfff)
        return 0x10000 + ((char32_t(u) - 0xd800) << 10) + (s[i++] - 0xdc00);
    return 0xfffd;
}

// The keys as characters, lone surrogates read as U+FFFD.
bool sameCharacters(std::u16string_view a, std::u16string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size())
        if (nextChar(a, i) != nextChar(b, j))
            return false;
    return i == a.size() && j == b.size();
}

size_t hashCharacters(std::u16string_view s)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < s.size();)
        h = (h ^ nextChar(s, i)) * 1099511628211ull;
    return size_t(h);
}

// Appends one character the way Qt's parser stores it: values from 0x10000
// up as two 16-bit units (cut to 16 bits, as Qt does for the odd values an
// escaped byte above 0x7f gives), the others as one.
void appendChar(Key& key, uint32_t ch)
{
    if (ch >= 0x10000) {
        key.push_back(char16_t(((ch >> 10) + 0xd7c0) & 0xffff));
        key.push_back(char16_t((ch % 0x400 + 0xdc00) & 0xffff));
    } else {
        key.push_back(char16_t(ch));
    }
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One UTF-8 character at `p` (shortest form, no surrogates, at most
// 0x10ffff); false for anything else, which Qt's parser refuses as well.
bool decodeUtf8(const unsigned char*& p, const unsigned char* end, uint32_t* ch)
{
    const unsigned char b = *p;
    int more = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (b < 0x80) {
        *ch = b;
        ++p;
        return true;
    } else if (b >= 0xc2 && b <= 0xdf) {
        more = 1, value = b & 0x1f, least = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        more = 2, value = b & 0x0f, least = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        more = 3, value = b & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (end - p <= more)
        return false;
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return false;
        value = value << 6 | (p[i] & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return false;
    p += more + 1;
    *ch = value;
    return true;
}

// The text of a string whose opening quote is just before `p`, decoded as
// Qt decodes it, into `key` when given (else only skipped); `escaped` tells
// whether it had an escape. Leaves `p` past the closing quote. False when
// the string does not end or cannot be decoded: Qt's parser stops there too.
bool scanString(const unsigned char*& p, const unsigned char* end, Key* key, bool* escaped = nullptr)
{
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"') {
            ++p;
            return true;
        }
        if (c != '\\') {
            if (!key) {
                ++p;
                continue;
            }
            uint32_t ch = 0;
            if (!decodeUtf8(p, end, &ch))
                return false;
            appendChar(*key, ch);
            continue;
        }
        if (end - p < 2)
            return false;
        const unsigned char e = p[1];
        p += 2;
        if (escaped)
            *escaped = true;
        if (!key)
            continue;
        uint32_t ch = 0;
        switch (e) {
        case 'b': ch = '\b'; break;
        case 'f': ch = '\f'; break;
        case 'n': ch = '\n'; break;
        case 'r': ch = '\r'; break;
        case 't': ch = '\t'; break;
        case 'u':
            if (end - p < 4)
                return false;
            for (int i = 0; i < 4; ++i) {
                const int h = hexValue(p[i]);
                if (h < 0)
                    return false;
                ch = ch << 4 | uint32_t(h);
            }
            p += 4;
            break;
        default:
            // Any other escaped byte stands for itself; Qt widens it as a
            // signed char.
            ch = uint32_t(int32_t(static_cast<signed char>(e)));
            break;
        }
        appendChar(*key, ch);
    }
    return false;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isStructural(unsigned char c)
{
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

// A key for a log line: at most 40 characters, unprintable ones as '?'.
QString shownKey(const Key& key)
{
    QString text = QString::fromUtf16(key.data(), int(std::min<size_t>(key.size(), 40)));
    for (QChar& c : text)
        if (!c.isPrint())
            c = QLatin1Char('?');
    if (key.size() > 40)
        text += QStringLiteral("...");
    return text;
}

// The keys of the objects open at one time, decoded one after the other
// into one buffer. Closing an object gives its keys' space back, and the
// records of closed levels are reused, so a text costs few allocations. An
// object with few keys is searched through; one with many gets an index.
class OpenKeys {
public:
    OpenKeys()
    {
        buffer_.reserve(128);
        levels_.reserve(4);
    }
    // The buffer new key text is decoded into, at its end.
    Key& buffer() { return buffer_; }

    void open()
    {
        if (depth_ == levels_.size())
            levels_.emplace_back(&buffer_);
        Level& level = levels_[depth_++];
        level.start = buffer_.size();
        level.keys.clear();
        level.index.clear();
    }
    void close()
    {
        buffer_.resize(levels_[--depth_].start);
    }
    // The key decoded into the buffer from `from` on, for the innermost
    // level: false when that level has it already.
    bool add(size_t from, bool escaped)
    {
        Level& level = levels_[depth_ - 1];
        const Span key{from, buffer_.size() - from, escaped};
        if (level.keys.size() < kSearched) {
            for (const Span& k : level.keys)
                if (sameKey(k, key))
                    return false;
            level.keys.push_back(key);
            if (level.keys.size() == kSearched)
                level.index.insert(level.keys.begin(), level.keys.end());
            return true;
        }
        const auto [first, last] = level.index.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (sameKey(*it, key))
                return false;
        level.index.insert(key);
        return true;
    }
    std::u16string_view view(const Span& s) const { return std::u16string_view(buffer_.data() + s.from, s.size); }

private:
    static constexpr size_t kSearched = 16;

    // Two keys Qt's parser takes for one, dropping the first value: Qt
    // compares two UTF-16 keys unit by unit, and a UTF-8 key with any other
    // key character by character, where a lone surrogate reads as U+FFFD.
    bool sameKey(const Span& a, const Span& b) const
    {
        if (a.escaped && b.escaped)
            return view(a) == view(b);
        return sameCharacters(view(a), view(b));
    }
    // The index groups keys that have the same characters; sameKey decides
    // within a group.
    struct SpanHash {
        const Key* buffer;
        size_t operator()(const Span& s) const
        {
            return hashCharacters(std::u16string_view(buffer->data() + s.from, s.size));
        }
    };
    struct SpanEqual {
        const Key* buffer;
        bool operator()(const Span& a, const Span& b) const
        {
            return sameCharacters(std::u16string_view(buffer->data() + a.from, a.size),
                                  std::u16string_view(buffer->data() + b.from, b.size));
        }
    };
    struct Level {
        explicit Level(const Key* buffer) : index(0, SpanHash{buffer}, SpanEqual{buffer}) {}
        size_t start = 0;
        std::vector<Span> keys;
        std::unordered_multiset<Span, SpanHash, SpanEqual> index;
    };
    Key buffer_;
    std::vector<Level> levels_;
    size_t depth_ = 0;
};

// What the scan knows of each open object or array.
struct Container {
    bool object = false;
    bool keyNext = false;  // the next string names a member
};

} // namespace

JsonReader::Problem JsonReader::check(const QByteArray& text, const Limits& limits, QString* error)
{
    auto refuse = [error](Problem problem, const QString& why) {
        if (error)
            *error = why;
        return problem;
    };
    if (text.size() > limits.maxBytes)
        return refuse(Problem::TooLarge, QStringLiteral("JSON text of %1 bytes, more than the %2 bytes allowed")
                                             .arg(text.size())
                                             .arg(limits.maxBytes));

    const auto* begin = reinterpret_cast<const unsigned char*>(text.constData());
    const unsigned char* end = begin + text.size();
    const unsigned char* p = begin;
    // Qt skips a byte-order mark at the start.
    if (end - p >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
        p += 3;

    // Only the structure is followed here: where it breaks, Qt's parser
    // breaks no later and completes no object after it, so the rest is left
    // to Qt to refuse.
    std::vector<Container> open;
    open.reserve(8);
    OpenKeys keys;
    while (p < end) {
        const unsigned char c = *p;
        if (isSpace(c)) {
            ++p;
            continue;
        }
        const qint64 at = p - begin;
        switch (c) {
        case '{':
        case '[':
            if (int(open.size()) >= limits.maxDepth)
                return refuse(Problem::TooDeep, QStringLiteral("JSON nested deeper than %1 levels at offset %2")
                                                    .arg(limits.maxDepth)
                                                    .arg(at));
            open.push_back(Container{c == '{', c == '{'});
            keys.open();
            ++p;
            break;
        case '}':
        case ']':
            if (open.empty() || open.back().object != (c == '}'))
                return Problem::None;
            open.pop_back();
            keys.close();
            ++p;
            break;
        case ',':
        case ':':
            if (!open.empty() && open.back().object)
                open.back().keyNext = c == ',';
            ++p;
            break;
        case '"': {
            ++p;
            Container* in = open.empty() ? nullptr : &open.back();
            if (!in || !in->keyNext) {
                if (!scanString(p, end, nullptr))
                    return Problem::None;
                break;
            }
            in->keyNext = false;
            const size_t from = keys.buffer().size();
            bool escaped = false;
            if (!scanString(p, end, &keys.buffer(), &escaped))
                return Problem::None;
            if (!keys.add(from, escaped))
                return refuse(Problem::RepeatedKey, QStringLiteral("JSON object names the key \"%1\" twice (offset %2)")
                                                        .arg(shownKey(keys.buffer().substr(from)))
                                                        .arg(at));
            break;
        }
        default:
            // A number, true, false, null or anything else up to the next
            // space or structural character.
            while (p < end && !isSpace(*p) && !isStructural(*p))
                ++p;
            if (!open.empty())
                open.back().keyNext = false;
            break;
        }
    }
    return Problem::None;
}

JsonReader::Result JsonReader::read(const QByteArray& text, const Limits& limits)
{
    Result result;
    result.problem = check(text, limits, &result.error);
    if (!result.ok())
        return result;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        result.problem = Problem::NotJson;
        result.error = QStringLiteral("not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset);
        return result;
    }
    result.document = std::move(document);
    return result;
}

JsonReader::Result JsonReader::read(const QByteArray& text)
{
    return read(text, Limits());
}
