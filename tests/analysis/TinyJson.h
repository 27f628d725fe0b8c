#pragma once

// A strict JSON reader for checking what the program writes: RFC 8259
// grammar, valid UTF-8 only, no control characters inside strings, no
// duplicate keys, nothing after the document but white space.

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvast::test {

// Holds a JSON value of any kind. Only the fields matching kind are filled, and the rest keep
// their defaults. Object members keep their document order.
struct TJson {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<TJson> items;
    std::vector<std::pair<std::string, TJson>> members;

    // A linear search that returns the first member with that key. It returns null when the key is
    // absent, and also on values that are not objects, since their members are empty.
    const TJson* Find(std::string_view key) const
    {
        for (const auto& [k, v] : members)
            if (k == key)
                return &v;
        return nullptr;
    }
};

class TJsonReader {
public:
    // Returns "" and sets `out`, or describes the first error.
    static std::string Parse(std::string_view text, TJson& out)
    {
        // The reader only views text, so it must not outlive this call.
        TJsonReader reader(text);
        try {
            reader.space();
            // out is assigned once the value has parsed. An error inside the value leaves out as
            // it was, but trailing text is found after out is already set.
            out = reader.value(0);
            reader.space();
            if (reader.at_ != text.size())
                reader.error("text after the document");
        } catch (const std::string& message) {
            // For the input "[1,]" the message reads "expected a digit at byte 3": at_ points at
            // the ']' where a value was expected.
            return message + " at byte " + std::to_string(reader.at_);
        }
        return "";
    }

private:
    explicit TJsonReader(std::string_view text) : s_(text) {}

    // Throws the message itself. Parse is the only catcher, so any private method may stop
    // anywhere.
    [[noreturn]] void error(const std::string& message) { throw message; }
    bool more() const { return at_ < s_.size(); }
    // Past the end it returns '\0', which matches no case below, so running out of input becomes
    // the ordinary error for an unexpected byte.
    char peek() const { return more() ? s_[at_] : '\0'; }
    void expect(char c)
    {
        if (peek() != c)
            error(std::string("expected '") + c + "'");
        ++at_;
    }
    void space()
    {
        // Only the four JSON white-space bytes are skipped. Anything else, such as a form feed,
        // stops here and becomes an error later.
        while (more() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    void literal(std::string_view word)
    {
        // substr clamps at the end, so a truncated "tru" compares unequal and fails. Bytes after a
        // complete literal are left to the caller.
        if (s_.substr(at_, word.size()) != word)
            error("bad literal");
        at_ += word.size();
    }

    TJson value(int depth)
    {
        // Each nested array or object adds one level of recursion. Beyond 100000 levels the parse
        // stops with an error.
        if (depth > 100000)
            error("too deep");
        TJson v;
        // Any byte that does not start an object, array, string or literal is tried as a number.
        // So a stray byte, an empty input or the end of the text is reported as "expected a
        // digit".
        switch (peek()) {
        case '{': {
            v.kind = TJson::Kind::Object;
            ++at_;
            space();
            if (peek() == '}') {
                ++at_;
                return v;
            }
            for (;;) {
                space();
                // This is also reached after a comma, so a trailing comma before '}' is rejected
                // here.
                if (peek() != '"')
                    error("expected a key");
                std::string key = string();
                if (v.Find(key))
                    error("duplicate key '" + key + "'");
                space();
                expect(':');
                space();
                v.members.emplace_back(std::move(key), value(depth + 1));
                space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        case '[':
            v.kind = TJson::Kind::Array;
            ++at_;
            space();
            if (peek() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                space();
                // After a trailing comma, value meets ']', falls through to number and fails.
                v.items.push_back(value(depth + 1));
                space();
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return v;
            }
        case '"':
            v.kind = TJson::Kind::String;
            v.text = string();
            return v;
        case 't':
            literal("true");
            v.kind = TJson::Kind::Bool;
            v.boolean = true;
            return v;
        case 'f':
            literal("false");
            v.kind = TJson::Kind::Bool;
            return v;
        case 'n':
            literal("null");
            return v;
        default:
            v.kind = TJson::Kind::Number;
            v.number = number();
            return v;
        }
    }

    double number()
    {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (more() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            if (at_ == from)
                error("expected a digit");
        };
        if (peek() == '-')
            ++at_;
        // A leading zero takes no further digits, so "01" reads 0 and the caller then rejects the
        // '1' as unexpected.
        if (peek() == '0')
            ++at_;
        else
            digits();
        // A fraction or an exponent needs at least one digit, so "1." and "1e" fail. A lone "-"
        // fails at the first digits call.
        if (peek() == '.') {
            ++at_;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-')
                ++at_;
            digits();
        }
        // strtod sees only the slice the grammar accepted. A magnitude too large for a double
        // comes back as HUGE_VAL.
        return std::strtod(std::string(s_.substr(start, at_ - start)).c_str(), nullptr);
    }

    // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9, which is 233. A
    // digit missing at the end of input reads as '\0' and fails.
    unsigned hex4()
    {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            ++at_;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                error("bad \\u escape");
        }
        return code;
    }

    // Encodes one code point in its shortest form. 0xE9 becomes 0xC3 0xA9: its top bits, 3, go
    // into the lead byte and its low six bits, 0x29, into the continuation byte.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence copied as it is; anything else is an error.
    void utf8(std::string& out)
    {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
        const unsigned char c = byte(at_);
        std::size_t length;
        unsigned code, min;
        // The lead byte gives the length and its payload bits. A continuation byte, or a byte of
        // 0xF8 or above, matches no branch and is rejected.
        if (c < 0x80)
            length = 1, code = c, min = 0;
        else if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07, min = 0x10000;
        else
            error("invalid UTF-8");
        if (at_ + length > s_.size())
            error("truncated UTF-8");
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(at_ + k) & 0xC0) != 0x80)
                error("invalid UTF-8");
            code = (code << 6) | (byte(at_ + k) & 0x3F);
        }
        // min rejects overlong forms: the bytes 0xC0 0x80 decode to 0, which is below 0x80, so
        // they fail. Surrogate halves and values past 0x10FFFF fail too.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            error("invalid UTF-8");
        // The bytes are copied as they came, not re-encoded.
        out.append(s_.substr(at_, length));
        at_ += length;
    }

    std::string string()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (!more())
                error("unterminated string");
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            // Raw bytes below 0x20, tab and newline among them, must be escaped. 0x7F is accepted.
            if (c < 0x20)
                error("control character in a string");
            if (c != '\\') {
                utf8(out);
                continue;
            }
            ++at_;
            // At the end of input e is '\0' and lands in the bad-escape case.
            const char e = peek();
            ++at_;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (peek() != '\\')
                        error("lone surrogate");
                    ++at_;
                    expect('u');
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        error("bad surrogate pair");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    error("lone surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                error("bad escape");
            }
        }
    }

    // A view of the caller's text.
    std::string_view s_;
    // The offset of the next unread byte; Parse reports it on error.
    std::size_t at_ = 0;
};

}  // namespace kelvast::test
