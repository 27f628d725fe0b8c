/*
 * Parses text into a TJson tree under the strict rules below, for tests that check what the
 * program writes. TJsonReader moves through the text once with at_, and document() drives an
 * explicit stack of Frames: valueStart() either fills a scalar through string() or number() or
 * pushes a container, and the loop attaches each finished value to the container on top. The first
 * error message is kept in error_, and the public Parse overload reports it with the byte offset
 * reading had reached. TJson's destructor frees nested trees in a loop instead of by recursion.
 */
#pragma once

// A strict JSON reader for checking what the program writes: RFC 8259
// grammar, valid UTF-8 only, no control characters inside strings, no
// duplicate keys, nothing after the document but white space. Iterative,
// so documents nested thousands deep are fine.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvast::test {

// One value: kind picks which fields below hold it. Declaring the move operations leaves TJson
// without copies, so trees are only moved.
struct TJson {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    // Set for every number; a double near 2^64 is spaced 4096 apart, so only whole keeps such
    // digits exact.
    double number = 0;
    // A number written as digits alone that fits, exactly; else nullopt.
    std::optional<std::uint64_t> whole;
    std::string text;
    std::vector<TJson> items;                            // arrays
    std::vector<std::pair<std::string, TJson>> members;  // objects, in order

    // Linear search returning the first match; the reader never stores a key twice.
    const TJson* Member(std::string_view key) const
    {
        for (const auto& [k, v] : members)
            if (k == key)
                return &v;
        return nullptr;
    }

    TJson() = default;
    TJson(TJson&&) = default;
    TJson& operator=(TJson&&) = default;
    // Takes deep documents apart without deep recursion.
    ~TJson()
    {
        // Children are moved into one flat list; each one taken off hands its own children to the
        // list first, so it is destroyed with none and the recursion stays one level deep at any
        // nesting.
        std::vector<TJson> doomed;
        auto collect = [&](TJson& j) {
            for (auto& i : j.items)
                doomed.push_back(std::move(i));
            for (auto& m : j.members)
                doomed.push_back(std::move(m.second));
            j.items.clear();
            j.members.clear();
        };
        collect(*this);
        while (!doomed.empty()) {
            // Moved out rather than referenced, because collect below pushes onto doomed and may
            // move its storage.
            TJson last = std::move(doomed.back());
            doomed.pop_back();
            collect(last);
        }
    }
};

// The length of the well-formed UTF-8 sequence starting at s[i], or 0 when
// none starts there (a bad lead or continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a truncated sequence).
inline std::size_t Utf8SequenceAt(std::string_view s, std::size_t i)
{
    // The lead byte fixes the length and the top bits of the code point: 110xxxxx two bytes,
    // 1110xxxx three, 11110xxx four; a continuation byte or 0xf8 and up as lead gives 0.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xe0) == 0xc0) {
        len = 2;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any continuation byte is read.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    // Each length must need its bytes: C0 80 decodes to 0, under 0x80, so it is overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

inline bool IsValidUtf8Text(std::string_view s)
{
    // Empty text is valid; one bad sequence anywhere makes the whole text invalid.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8SequenceAt(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

class TJsonReader {
public:
    // The value, or nothing when the text is not exactly one JSON value.
    static std::optional<TJson> Parse(std::string_view text)
    {
        TJsonReader r(text);
        TJson result;
        if (!r.document(result))
            return std::nullopt;
        return result;
    }

    // Returns "" and sets `out`, or describes the first error.
    static std::string Parse(std::string_view text, TJson& out)
    {
        TJsonReader r(text);
        TJson result;
        if (!r.document(result))
            return (r.error_.empty() ? std::string("invalid JSON") : r.error_) + " at byte " + std::to_string(r.at_);
        out = std::move(result);
        return "";
    }

private:
    explicit TJsonReader(std::string_view text) : s_(text) {}

    // A container being filled; key holds an object's key from when it is read until its value is
    // attached.
    struct Frame {
        TJson value;
        std::string key;  // objects: the key of the member being read
    };

    // Keeps only the first message, so callers that pass a deeper false upward do not overwrite
    // it; always false, to be returned directly.
    bool fail(const char* message)
    {
        if (error_.empty())
            error_ = message;
        return false;
    }
    void skipSpace()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool eat(char c)
    {
        skipSpace();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // No space skipped and no word boundary checked: "truex" matches "true", and the x fails later
    // as a missing comma or text after the document.
    bool literal(std::string_view word)
    {
        if (s_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    // cp is at most 0x10FFFF and never a surrogate, as string() refuses those before calling; e.g.
    // 0xE9 becomes C3 A9.
    static void appendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    // Four hex digits of either case into v, advancing at_ past each one read; fewer than four
    // left is an error.
    bool hex4(std::uint32_t& v)
    {
        if (at_ + 4 > s_.size())
            return fail("bad \\u escape");
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out)
    {
        skipSpace();
        if (at_ >= s_.size() || s_[at_] != '"')
            return fail("expected a string");
        ++at_;
        out.clear();
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw bytes below 0x20 are refused; the same characters written as escapes are
            // accepted.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                // One UTF-8 sequence copied as it is; anything else is an error.
                const std::size_t len = Utf8SequenceAt(s_, at_);
                if (len == 0)
                    return fail("invalid UTF-8");
                out.append(s_.substr(at_, len));
                at_ += len;
                continue;
            }
            ++at_;
            if (at_ >= s_.size())
                return fail("unterminated string");
            const char e = s_[at_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    std::uint32_t low;
                    if (!literal("\\u"))
                        return fail("lone surrogate");
                    if (!hex4(low))
                        return false;
                    if (low < 0xdc00 || low > 0xdfff)
                        return fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                } else if (cp >= 0xdc00 && cp <= 0xdfff) {
                    return fail("lone surrogate");
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    // Checks the JSON number grammar by hand, then converts only the matched text: strtod for
    // number, and strtoull for whole when it is digits alone.
    bool number(double& out, std::optional<std::uint64_t>& whole)
    {
        const std::size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        // A leading 0 takes no more digits, so in "012" the number ends after the 0 and the 12
        // fails later.
        if (at_ < s_.size() && s_[at_] == '0')
            ++at_;
        else if (!digits())
            return fail("expected a value");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits())
                return fail("expected a digit");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (!digits())
                return fail("expected a digit");
        }
        const std::string text(s_.substr(start, at_ - start));
        out = std::strtod(text.c_str(), nullptr);
        whole.reset();
        // A minus sign, point or exponent leaves whole empty, as does a value past 2^64 − 1, which
        // strtoull reports through ERANGE.
        if (text.find_first_not_of("0123456789") == std::string::npos) {
            errno = 0;
            const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == 0)
                whole = n;
        }
        return true;
    }
    // A scalar, or the opening of a container (pushed on the stack).
    bool valueStart(std::vector<Frame>& stack, TJson& scalar, bool& opened)
    {
        skipSpace();
        opened = false;
        if (at_ >= s_.size())
            return fail("expected a value");
        const char c = s_[at_];
        if (c == '{' || c == '[') {
            ++at_;
            Frame f;
            f.value.kind = c == '{' ? TJson::Kind::Object : TJson::Kind::Array;
            stack.push_back(std::move(f));
            opened = true;
            return true;
        }
        if (c == '"') {
            scalar.kind = TJson::Kind::String;
            return string(scalar.text);
        }
        if (literal("true")) {
            scalar.kind = TJson::Kind::Bool;
            scalar.boolean = true;
            return true;
        }
        if (literal("false")) {
            scalar.kind = TJson::Kind::Bool;
            return true;
        }
        // null sets nothing, and false sets no flag: scalar must arrive as a fresh TJson, whose
        // kind is Null and boolean false.
        if (literal("null"))
            return true;
        // Anything else is tried as a number, so an unknown word like "nul" fails there with
        // "expected a value".
        scalar.kind = TJson::Kind::Number;
        return number(scalar.number, scalar.whole);
    }
    // A loop over the stack instead of recursion. For "[1,[2]]": the outer array is pushed, 1 is
    // read and attached, a comma is eaten, the inner array is pushed with first set, 2 is
    // attached, its ']' pops it into value, the outer array takes it, and the last ']' empties the
    // stack leaving the result in value.
    bool document(TJson& result)
    {
        std::vector<Frame> stack;
        TJson value;
        bool opened;
        if (!valueStart(stack, value, opened))
            return false;
        bool haveValue = !opened;  // a finished value waiting for its container
        bool first = true;         // the open container has no member yet
        while (!stack.empty()) {
            // top is not used after valueStart below, which may push onto the stack and move its
            // storage.
            Frame& top = stack.back();
            const bool object = top.value.kind == TJson::Kind::Object;
            if (haveValue) {
                if (object)
                    top.value.members.emplace_back(std::move(top.key), std::move(value));
                else
                    top.value.items.push_back(std::move(value));
                // Reset because valueStart sets only what a kind needs; a later null or false must
                // not inherit the previous value's kind or flag.
                value = TJson();
                haveValue = false;
                first = false;
            }
            // Right after an opening this closes an empty container; otherwise it ends one, which
            // becomes the finished value for the container below, or the result once the stack is
            // empty.
            if (eat(object ? '}' : ']')) {
                value = std::move(top.value);
                stack.pop_back();
                haveValue = true;
                first = false;
                continue;
            }
            // A comma is needed only between members; "[1,]" gets past it and then fails in
            // valueStart with "expected a value".
            if (!first && !eat(','))
                return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
            if (object) {
                if (!string(top.key))
                    return false;
                // Duplicates are refused as soon as the key is read, before its value.
                if (top.value.Member(top.key))
                    return fail("duplicate key");
                if (!eat(':'))
                    return fail("expected ':'");
            }
            if (!valueStart(stack, value, opened))
                return false;
            // After an opened container first is true, since none of its members has been read
            // yet.
            haveValue = !opened;
            first = opened;
        }
        skipSpace();
        if (at_ != s_.size())
            return fail("text after the document");
        result = std::move(value);
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    std::string error_;
};

// The bytes written as lower-case hex digits, or nothing when `hex` is not
// an even number of them.
inline std::optional<std::string> FromHex(std::string_view hex)
{
    // Digits go in pairs, high one first: "4a" gives 4*16 + 10 = 74; any upper-case digit also
    // gives nothing.
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto v = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        const int hi = v(hex[i]), lo = v(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace kelvast::test
