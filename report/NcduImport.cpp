/*
 * Loads an ncdu JSON export into a TNodeStore in two passes over the file, read with pread. Pass
 * one, readSpans, parses and checks the whole file and records the byte range of every folder's
 * array in opening order. Pass two, TImport::Run, visits folders breadth-first. For each folder it
 * seeks to its span, reads its own entries, jumps over each subfolder's array by its recorded end,
 * and adds all the children to the store in one batch. Exclusions, -x and hard-link counting are
 * applied along the way. ImportNcdu clears the store only after pass one succeeds, and clears it
 * again if pass two throws.
 */
#include "report/NcduImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "analysis/Exclusions.h"
#include "analysis/Scan.h"
#include "report/NcduExport.h"

namespace kelvast {

namespace {

// Buffered reading from any offset of the file, with the offset of every
// byte at hand for error messages.
class TByteReader {
public:
    // The descriptor is only read here; the caller closes it.
    explicit TByteReader(int fd) : fd_(fd) {}

    std::uint64_t Offset() const { return base_ + pos_; }
    // The next byte, or -1 at the end of the file.
    int Peek()
    {
        // A refill happens only once every buffered byte is used; -1 means pread found nothing
        // more.
        if (pos_ == length_ && !fill())
            return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    int Get()
    {
        const int c = Peek();
        if (c >= 0)
            ++pos_;
        return c;
    }
    // The bytes buffered from the current one on; empty at the end.
    std::string_view Buffered()
    {
        // At the end of the file this returns an empty view.
        if (pos_ == length_)
            fill();
        return {buffer_ + pos_, length_ - pos_};
    }
    // n must not exceed the bytes still buffered, as shown by Buffered or by a Peek that returned
    // a byte.
    void Skip(std::size_t n) { pos_ += n; }
    void Seek(std::uint64_t offset)
    {
        // A target inside the buffered window, including its end, only moves pos_: with base_ 1000
        // and length_ 4096, Seek(3000) sets pos_ to 2000. Any other target empties the buffer, so
        // the next Peek reads from the new base_.
        if (offset >= base_ && offset <= base_ + length_) {
            pos_ = static_cast<std::size_t>(offset - base_);
        } else {
            base_ = offset;
            pos_ = length_ = 0;
            // Most folders' own entries are few: a small read first, then
            // larger ones while the reading goes on.
            want_ = SmallRead;
        }
    }

private:
    [[gnu::noinline]] bool fill()
    {
        // fill runs only when pos_ equals length_, so this makes base_ the offset of the first
        // unread byte.
        base_ += length_;
        pos_ = length_ = 0;
        for (;;) {
            // pread takes the offset explicitly, so the descriptor's own file position is never
            // used.
            const ssize_t n = ::pread(fd_, buffer_, want_, static_cast<off_t>(base_));
            if (n < 0 && errno == EINTR)
                continue;
            // The error carries errno; a read of zero bytes is the end of the file.
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "Cannot read the saved scan");
            length_ = static_cast<std::size_t>(n);
            // Each read asks for twice as much as the last, up to the buffer's size: 4096, 8192,
            // and so on up to 65536.
            want_ = std::min(want_ * 2, sizeof buffer_);
            return n > 0;
        }
    }

    int fd_;
    std::uint64_t base_ = 0;  // the file offset of buffer_[0]
    std::size_t pos_ = 0;
    std::size_t length_ = 0;
    // The fuzzer builds with reads of a byte first, so that its small
    // inputs end buffers inside every kind of token.
#ifdef KELVAST_IMPORT_FIRST_READ
    static constexpr std::size_t SmallRead = KELVAST_IMPORT_FIRST_READ;
#else
    static constexpr std::size_t SmallRead = 4096;
#endif
    std::size_t want_ = SmallRead;
    char buffer_[64 * 1024];
};

// One entry's information object.
struct TInfo {
    std::string name;
    bool haveName = false;
    // The have flags tell a missing dev or ino apart from a value of 0.
    std::uint64_t asize = 0, dsize = 0, dev = 0, ino = 0, nlink = 0;
    bool haveDev = false, haveIno = false;
    bool hlnkc = false, notreg = false, readError = false;
    enum class Excluded : std::uint8_t { No, Pattern, OtherFs, KernFs } excluded = Excluded::No;
};

// The bytes that end a string's run of plain bytes: the quote, the
// backslash and the control characters.
constexpr std::array<bool, 256> EndsPlainRun = [] {
    // Bytes 0x00 to 0x1F, the quote and the backslash end a run; DEL and bytes of 0x80 and up
    // count as plain.
    std::array<bool, 256> ends{};
    for (int c = 0; c < 0x20; ++c)
        ends[c] = true;
    ends['"'] = ends['\\'] = true;
    return ends;
}();

// The tokens of the format, read from a TByteReader; every error names the
// offset where it was found.
class TParser {
public:
    explicit TParser(TByteReader& in) : in_(in) {}

    // The offset is where reading has got to, which is not always where the faulty token began;
    // FailAt takes that position explicitly.
    [[noreturn]] void Fail(const std::string& what) { throw TImportError(in_.Offset(), what); }
    [[noreturn]] void FailAt(std::uint64_t at, const std::string& what) { throw TImportError(at, what); }

    int Peek()
    {
        // White space is rare between tokens, and all of it is at or below ' '.
        const int c = in_.Peek();
        // At the end of the file, in_.Peek gives -1, which also takes the slow path and comes back
        // as -1.
        if (c > ' ') [[likely]]
            return c;
        return peekAfterSpace();
    }
    void Expect(char c)
    {
        if (Peek() != static_cast<unsigned char>(c)) [[unlikely]]
            expected(c);
        // Peek has already made sure a byte is buffered, so skipping it is in range.
        in_.Skip(1);
    }
    std::uint64_t Offset() const { return in_.Offset(); }
    TByteReader& Reader() { return in_; }

    // A whole number from 0 to 2^64 - 1; anything else is out of range.
    std::uint64_t Number()
    {
        const int first = Peek();
        // Taken after Peek has passed any white space, so errors point at the first digit.
        const std::uint64_t at = in_.Offset();
        if (first == '-')
            FailAt(at, "a negative number where a size or count belongs");
        if (first < '0' || first > '9')
            unexpected("a number");
        std::uint64_t value = 0;
        bool overflow = false;
        // The digits a buffered run at a time; a number may span two runs.
        for (;;) {
            const std::string_view run = in_.Buffered();
            std::size_t i = 0;
            for (; i < run.size() && run[i] >= '0' && run[i] <= '9'; ++i) {
                const auto digit = static_cast<unsigned>(run[i] - '0');
                // Overflow is checked before each multiply. With value 1844674407370955161, digit
                // 5 still fits (max 18446744073709551615), but digit 6 sets overflow. Digits after
                // that are still consumed so the whole token is passed over.
                if (value > (UINT64_MAX - digit) / 10)
                    overflow = true;
                value = value * 10 + digit;
            }
            in_.Skip(i);
            // Stops at a non-digit or at the end of the file; a run used up entirely means the
            // number may go on in the next buffer.
            if (i < run.size() || run.empty())
                break;
        }
        const int next = in_.Peek();
        if (next == '.' || next == 'e' || next == 'E')
            FailAt(at, "a fraction where a whole number belongs");
        if (overflow)
            FailAt(at, "a number out of range");
        return value;
    }

    bool Boolean()
    {
        const int c = Peek();
        if (c == 't') {
            word("true");
            return true;
        }
        if (c == 'f') {
            word("false");
            return false;
        }
        unexpected("true or false");
    }

    // A string's bytes, escapes resolved; raw bytes of 0x80 and up are kept
    // as they are, as ncdu writes names that are not UTF-8.
    void String(std::string& out)
    {
        out.clear();
        Expect('"');
        stringBody(out);
    }

    // The fields of an entry's object that this program reads.
    enum class TKey : std::uint8_t { Name, Asize, Dsize, Dev, Ino, Nlink, Hlnkc, Notreg, ReadError, Excluded, Other };
    static TKey KeyOf(std::string_view k)
    {
        // Most keys are among the first three.
        static constexpr std::pair<std::string_view, TKey> keys[] = {
            {"name", TKey::Name},       {"asize", TKey::Asize},         {"dsize", TKey::Dsize},
            {"dev", TKey::Dev},         {"ino", TKey::Ino},             {"nlink", TKey::Nlink},
            {"hlnkc", TKey::Hlnkc},     {"notreg", TKey::Notreg},       {"read_error", TKey::ReadError},
            {"excluded", TKey::Excluded},
        };
        // Keys are compared exactly; any other key, or a different case, is Other.
        for (const auto& [name, key] : keys)
            if (k == name)
                return key;
        return TKey::Other;
    }
    // A key, told from the buffer without copying it when it lies there
    // whole and plain, as keys nearly always do.
    TKey Key()
    {
        Expect('"');
        const std::string_view run = in_.Buffered();
        std::size_t plain = 0;
        // Stops at the first quote, backslash or control byte.
        while (plain < run.size() && !EndsPlainRun[static_cast<unsigned char>(run[plain])])
            ++plain;
        // The fast path applies only when the closing quote is already buffered and nothing before
        // it is escaped. Otherwise nothing has been skipped yet, and stringBody reads the key from
        // its start.
        if (plain < run.size() && run[plain] == '"') {
            const TKey key = KeyOf(run.substr(0, plain));
            in_.Skip(plain + 1);
            return key;
        }
        key_.clear();
        stringBody(key_);
        return KeyOf(key_);
    }

private:
    // A string's bytes after its opening quote, up to and past its closing one.
    void stringBody(std::string& out)
    {
        for (;;) {
            // The plain bytes up to the next quote, backslash or control
            // character in one go.
            const std::string_view run = in_.Buffered();
            std::size_t plain = 0;
            while (plain < run.size() && !EndsPlainRun[static_cast<unsigned char>(run[plain])])
                ++plain;
            // Runs of plain bytes are appended in bulk.
            out.append(run.data(), plain);
            in_.Skip(plain);
            // Every error below points at the byte that stopped the run, such as the backslash of
            // a bad escape.
            const std::uint64_t at = in_.Offset();
            const int c = in_.Get();
            if (c < 0)
                FailAt(at, "the file ends inside a string");
            if (c == '"')
                return;
            if (c < 0x20)
                FailAt(at, "a control character inside a string");
            // Only reached when the run stopped because the buffer ended; the refilled byte is
            // plain and is kept.
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            // At the end of the file e is -1, which falls to the bad-escape error.
            const int e = in_.Get();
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
                std::uint32_t code = hex4(at);
                if (code >= 0xD800 && code < 0xDC00) {
                    if (in_.Get() != '\\' || in_.Get() != 'u')
                        FailAt(at, "a bad escape: a lone surrogate");
                    const std::uint32_t low = hex4(at);
                    if (low < 0xDC00 || low >= 0xE000)
                        FailAt(at, "a bad escape: a lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    FailAt(at, "a bad escape: a lone surrogate");
                }
                // The result is at most 0x10FFFF, so the four-byte form in utf8 is the longest
                // needed.
                utf8(code, out);
                break;
            }
            default:
                FailAt(at, "a bad escape");
            }
        }
    }

public:

    // Any value, nested to any depth, without recursion.
    void SkipValue()
    {
        // An explicit stack replaces recursion, so deep nesting in an unknown field uses heap
        // memory rather than the call stack.
        std::vector<char> open;  // the closing bracket of each open array or object
        for (;;) {
            const int c = Peek();
            if (c == '{' || c == '[') {
                in_.Get();
                open.push_back(c == '{' ? '}' : ']');
                // An empty array or object closes at once and counts as a finished value.
                if (Peek() == open.back()) {
                    in_.Get();
                    open.pop_back();
                } else {
                    // An object's first member needs its key and colon before its value.
                    if (open.back() == '}')
                        keyColon();
                    continue;
                }
            } else if (c == '"') {
                String(scratch_);
            } else if (c == 't' || c == 'f') {
                Boolean();
            } else if (c == 'n') {
                word("null");
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                anyNumber();
            } else {
                unexpected("a value");
            }
            // After a value: the next one of the innermost array or object,
            // or its end.
            for (;;) {
                // An empty stack means the outermost skipped value is complete.
                if (open.empty())
                    return;
                const int next = Peek();
                if (next == ',') {
                    in_.Get();
                    if (open.back() == '}')
                        keyColon();
                    break;
                }
                // A closer that does not match the innermost open container is rejected, so [1}
                // fails.
                if (next != open.back())
                    unexpected(std::string("',' or '") + open.back() + "'");
                in_.Get();
                open.pop_back();
            }
        }
    }

    // An entry's object, every field checked.
    void Info(TInfo& info)
    {
        // Peek passes any white space first, so `at` is the offset of the object's '{'.
        Peek();
        const std::uint64_t at = in_.Offset();
        // The name's buffer is kept for the next entry.
        std::string name = std::move(info.name);
        info = TInfo{};
        info.name = std::move(name);
        info.name.clear();
        Expect('{');
        if (Peek() != '}') {
            for (;;) {
                const TKey key = Key();
                Expect(':');
                // A key that repeats overwrites the earlier value.
                field(key, info);
                if (Peek() == ',') {
                    in_.Get();
                    continue;
                }
                break;
            }
        }
        Expect('}');
        // An object without a name key is rejected; an empty or NUL-holding name fails in field
        // instead.
        if (!info.haveName)
            FailAt(at, "an entry without a name");
    }

    [[noreturn, gnu::cold, gnu::noinline]] void expected(char c) { unexpected(std::string("'") + c + "'"); }
    [[noreturn]] void unexpected(const std::string& wanted)
    {
        // The end of the file gets its own wording, since there is no byte to complain about.
        const int c = in_.Peek();
        if (c < 0)
            Fail("the file ends where " + wanted + " belongs");
        Fail("expected " + wanted);
    }

private:
    [[gnu::noinline]] int peekAfterSpace()
    {
        skipSpace();
        return in_.Peek();
    }
    void skipSpace()
    {
        for (;;) {
            const std::string_view run = in_.Buffered();
            std::size_t i = 0;
            // Only JSON's four white-space bytes are passed over; any other byte at or below ' '
            // stops here and fails the token check that follows.
            while (i < run.size() && (run[i] == ' ' || run[i] == '\n' || run[i] == '\t' || run[i] == '\r'))
                ++i;
            in_.Skip(i);
            if (i < run.size() || run.empty())
                return;
        }
    }
    void word(const char* w)
    {
        const std::uint64_t at = in_.Offset();
        // Compared byte by byte; the end of the file (-1) never matches, and the error names where
        // the word began.
        for (const char* p = w; *p; ++p)
            if (in_.Get() != *p)
                FailAt(at, std::string("expected ") + w);
    }
    void keyColon()
    {
        String(scratch_);
        Expect(':');
    }
    // Used only for values that are skipped. It consumes an optional sign, digits, fraction and
    // exponent, and only requires that some digit appears among them.
    void anyNumber()
    {
        const std::uint64_t at = in_.Offset();
        if (in_.Peek() == '-')
            in_.Get();
        bool digits = false;
        auto run = [&] {
            while (in_.Peek() >= '0' && in_.Peek() <= '9') {
                in_.Get();
                digits = true;
            }
        };
        run();
        if (in_.Peek() == '.') {
            in_.Get();
            run();
        }
        if (in_.Peek() == 'e' || in_.Peek() == 'E') {
            in_.Get();
            if (in_.Peek() == '+' || in_.Peek() == '-')
                in_.Get();
            run();
        }
        if (!digits)
            FailAt(at, "a bad number");
    }
    std::uint32_t hex4(std::uint64_t at)
    {
        std::uint32_t v = 0;
        // Exactly four hex digits in either case; the end of the file or any other byte is a bad
        // escape, reported at the backslash.
        for (int i = 0; i < 4; ++i) {
            const int c = in_.Get();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                FailAt(at, "a bad escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }
    static void utf8(std::uint32_t code, std::string& out)
    {
        // The sequence is 1 to 4 bytes by range: below 0x80, below 0x800, below 0x10000, and the
        // rest.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    void field(TKey key, TInfo& info)
    {
        switch (key) {
        case TKey::Name: {
            Peek();
            const std::uint64_t at = in_.Offset();
            String(info.name);
            // Names with a NUL or of zero length are rejected at the name's opening quote.
            if (info.name.find('\0') != std::string::npos)
                FailAt(at, "a name that holds a NUL character");
            if (info.name.empty())
                FailAt(at, "an empty name");
            info.haveName = true;
            break;
        }
        case TKey::Asize: info.asize = Number(); break;
        case TKey::Dsize: info.dsize = Number(); break;
        case TKey::Dev:
            info.dev = Number();
            info.haveDev = true;
            break;
        case TKey::Ino:
            info.ino = Number();
            info.haveIno = true;
            break;
        case TKey::Nlink: info.nlink = Number(); break;
        case TKey::Hlnkc: info.hlnkc = Boolean(); break;
        case TKey::Notreg: info.notreg = Boolean(); break;
        case TKey::ReadError: info.readError = Boolean(); break;
        case TKey::Excluded:
            String(scratch_);
            // "pattern" and anything this program does not know of are
            // left out, as ncdu shows them; file systems are not entered.
            info.excluded = scratch_ == "otherfs" || scratch_ == "frmlnk" ? TInfo::Excluded::OtherFs
                            : scratch_ == "kernfs"                         ? TInfo::Excluded::KernFs
                                                                           : TInfo::Excluded::Pattern;
            break;
        // A key this program ignores may hold a value of any shape, which is skipped whole.
        case TKey::Other: SkipValue(); break;
        }
    }

    TByteReader& in_;
    std::string key_;
    std::string scratch_;
};

// Where each folder's array lies in the file, in the order they open.
struct TFolderSpan {
    std::uint64_t start;  // its '['
    std::uint64_t end;    // just past its ']'
    // Used in pass two to jump from a subfolder to its next sibling folder.
    std::uint32_t next;   // the first folder after its subtree
};

// The header up to the root's '['.
void readHeader(TParser& p)
{
    // Only major version 1 is read. The minor version is read but not checked, and the metadata
    // object is skipped unread.
    p.Expect('[');
    p.Peek();
    const std::uint64_t at = p.Offset();
    const std::uint64_t major = p.Number();
    if (major != 1)
        p.FailAt(at, "not a version this program reads (major version " + std::to_string(major) + ", wanted 1)");
    p.Expect(',');
    p.Number();
    p.Expect(',');
    if (p.Peek() != '{')
        p.unexpected("the metadata object");
    p.SkipValue();
    p.Expect(',');
    // The root's '[' is peeked but not consumed; readSpans records its offset and reads it.
    if (p.Peek() != '[')
        p.unexpected("the root folder's array");
}

// Pass one: the whole file checked, and every folder's span.
std::vector<TFolderSpan> readSpans(TByteReader& in)
{
    TParser p(in);
    readHeader(p);
    std::vector<TFolderSpan> spans;
    std::vector<std::uint32_t> open;
    TInfo info;
    auto openFolder = [&] {
        const std::uint64_t start = p.Offset();
        p.Expect('[');
        // A cap of MaxRecords on folders keeps each span index within uint32_t.
        if (spans.size() >= TNodeStore::MaxRecords)
            p.FailAt(start, "more folders than this program can hold");
        // open holds the span indices of the folders whose arrays are not yet closed.
        open.push_back(static_cast<std::uint32_t>(spans.size()));
        spans.push_back({start, 0, 0});
        if (p.Peek() != '{')
            p.unexpected("the folder's information object");
        // Every information object is fully checked in this pass, so pass two meets no bad fields
        // in an unchanged file.
        p.Info(info);
    };
    openFolder();
    while (!open.empty()) {
        const int c = p.Peek();
        if (c == ',') {
            // Peek has skipped the white space before the comma, so Get takes the comma itself.
            in.Get();
            const int item = p.Peek();
            if (item == '{')
                p.Info(info);
            else if (item == '[')
                openFolder();
            else
                p.unexpected("an entry");
        } else if (c == ']') {
            in.Get();
            TFolderSpan& span = spans[open.back()];
            span.end = in.Offset();
            // The count of folders opened so far is the first index past this subtree. For a root
            // holding A (which holds B) and then C, the spans are root 0, A 1, B 2, C 3; both A
            // and B get next 3, and C and the root get next 4.
            span.next = static_cast<std::uint32_t>(spans.size());
            open.pop_back();
        } else {
            p.unexpected("',' or ']'");
        }
    }
    // The header's outer array must close right after the root.
    p.Expect(']');
    // White space may trail the export, but nothing else may.
    if (p.Peek() >= 0)
        p.Fail("more after the end of the export");
    return spans;
}

struct TQueued {
    std::uint32_t span;
    NodeId record;
    std::uint64_t device;
};

class TImport {
public:
    TImport(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details)
        : store_(store), in_(fd), parser_(in_), diskUsage_(options.sizeMode == TSizeMode::DiskUsage),
          linksOnce_(options.linksOnce), oneFileSystem_(options.oneFileSystem), exclusions_(options.exclusions),
          details_(details)
    {
    }

    // Pass one.
    void Check() { spans_ = readSpans(in_); }

    TImportResult Run()
    {
        // Pass two, breadth-first: each folder's own entries, its
        // subfolders' arrays skipped by their spans.
        in_.Seek(spans_[0].start);
        parser_.Expect('[');
        parser_.Info(info_);
        // The root is created first with no parent; its children come later, a folder at a time.
        const NodeId root = store_.Add(NoNode, info_.name, 0, true);
        // A folder's own dsize counts only in disk-usage mode.
        if (diskUsage_ && info_.dsize)
            store_.AddOwnBytes(root, info_.dsize);
        if (info_.readError)
            result_.readErrors.push_back(root);
        if (details_) {
            details_->Set(root, entry(info_));
            // The root device is recorded even when the file gives none, as 0.
            details_->SetRootDevice(info_.dev);
            if (info_.readError)
                details_->SetReadError(root);
        }
        queue_.push_back({0, root, info_.dev});
        // Left empty when the root has no dev, so -x then never marks a folder as on another
        // device.
        rootDevice_ = info_.haveDev ? std::optional<std::uint64_t>(info_.dev) : std::nullopt;
        // The queue grows as folders are read, so it is walked by index. readFolder takes its item
        // by value because push_back may move the queue's storage.
        for (std::size_t next = 0; next < queue_.size(); ++next)
            readFolder(queue_[next]);
        return std::move(result_);
    }

private:
    TNcduDetails::Entry entry(const TInfo& info) const
    {
        // An entry counts as a hard link only when it has an inode, and either hlnkc or an nlink
        // above 1.
        const bool linked = info.haveIno && (info.hlnkc || info.nlink > 1);
        return {info.asize, info.dsize, info.ino, info.nlink, linked, info.notreg};
    }

    // What one entry of a folder becomes; kept until the folder's records
    // exist.
    struct TPending {
        TInfo::Excluded excluded;
        bool readError;
        std::uint32_t span;  // a subfolder's; UINT32_MAX for others
        std::uint64_t device;
        TNcduDetails::Entry details;
    };

    void readFolder(const TQueued folder)
    {
        const TFolderSpan& span = spans_[folder.span];
        in_.Seek(span.start);
        parser_.Expect('[');
        // The folder's own object is read again only to get past it; the folder's record already
        // exists.
        parser_.Info(info_);
        listing_.Clear();
        folderItems_.clear();
        fileItems_.clear();
        const TExclusions::TFolder exclusions = folderExclusions(folder.record);
        // Left out by a pattern given now, as a scan leaves it out.
        auto excludedNow = [&] {
            // With no patterns at all, the per-folder check is skipped.
            if (exclusions_.Empty() || !exclusions.Excludes(info_.name.c_str()))
                return false;
            if (details_)
                details_->AddExcluded(folder.record, info_.name);
            return true;
        };
        // In opening order, a folder's first subfolder is the very next span.
        std::uint32_t childSpan = folder.span + 1;
        for (;;) {
            const int c = parser_.Peek();
            if (c == ']')
                break;
            parser_.Expect(',');
            if (parser_.Peek() == '[') {
                // The spans from pass one must match what is read now; a difference means the
                // file's bytes changed between the passes.
                if (childSpan >= spans_.size() || spans_[childSpan].start != parser_.Offset())
                    parser_.Fail("the file changed while it was read");
                const TFolderSpan& child = spans_[childSpan];
                parser_.Expect('[');
                parser_.Info(info_);
                // The subfolder's entries are read later, from its own queue item; this jumps past
                // its whole subtree.
                in_.Seek(child.end);
                if (!excludedNow())
                    addFolder(info_, childSpan, folder.device);
                // The next subfolder here, if any, is the first span after this one's subtree.
                childSpan = child.next;
            } else {
                parser_.Info(info_);
                if (excludedNow())
                    continue;
                // Entries excluded by pattern in the file are not added; with details, they are
                // kept as names for export.
                if (info_.excluded == TInfo::Excluded::Pattern) {
                    if (details_)
                        details_->AddExcluded(folder.record, info_.name);
                } else if (info_.excluded != TInfo::Excluded::No) {
                    // A bare object marked with a file-system exclusion becomes a folder that is
                    // not entered, with no span.
                    addFolder(info_, UINT32_MAX, folder.device);
                } else {
                    addFile(info_, folder.device);
                }
            }
        }
        // Folders come first in the batch and files after them, which is what the id arithmetic
        // below relies on.
        const NodeId first =
            store_.AddChildren(folder.record, listing_.Names(), listing_.Folders(), listing_.Files());
        for (std::size_t i = 0; i < folderItems_.size(); ++i) {
            const TPending& item = folderItems_[i];
            const NodeId id = first + static_cast<NodeId>(i);
            // Folders not entered are not queued, so their contents are never read.
            if (item.excluded == TInfo::Excluded::OtherFs)
                store_.SetNotEntered(id, TNotEntered::OtherFileSystem);
            else if (item.excluded == TInfo::Excluded::KernFs)
                store_.SetNotEntered(id, TNotEntered::KernelFileSystem);
            else
                queue_.push_back({item.span, id, item.device});
            noteDetails(id, item, folder.device);
        }
        const NodeId firstFile = first + static_cast<NodeId>(folderItems_.size());
        for (std::size_t i = 0; i < fileItems_.size(); ++i)
            noteDetails(firstFile + static_cast<NodeId>(i), fileItems_[i], folder.device);
    }

    void noteDetails(NodeId id, const TPending& item, std::uint64_t parentDevice)
    {
        if (item.readError)
            result_.readErrors.push_back(id);
        if (!details_)
            return;
        details_->Set(id, item.details);
        // An entry's device is stored only when it differs from its parent's.
        if (item.device != parentDevice)
            details_->SetDevice(id, item.device);
        if (item.readError)
            details_->SetReadError(id);
    }

    // The patterns for one folder's entries; path patterns only while the
    // folder is shallow enough for them.
    TExclusions::TFolder folderExclusions(NodeId folder)
    {
        // Without path patterns, every folder gets the same set.
        if (!exclusions_.HasPathPatterns())
            return exclusions_.ForDeepFolder();
        std::vector<NodeId> chain;
        // Ancestors are collected up to, but not including, the root. If DeepestPathPattern is 2,
        // a folder three levels down reaches that size before the root and gets the deep-folder
        // set.
        for (NodeId n = folder; store_.Parent(n) != NoNode; n = store_.Parent(n)) {
            if (chain.size() == exclusions_.DeepestPathPattern())
                return exclusions_.ForDeepFolder();
            chain.push_back(n);
        }
        folderPath_.clear();
        // The path runs root-down, joined with '/', without the root's name: for root/a/b it is
        // "a/b".
        for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
            if (!folderPath_.empty())
                folderPath_.push_back('/');
            folderPath_.append(store_.Name(*n));
        }
        return exclusions_.ForFolder(folderPath_);
    }

    void addFolder(const TInfo& info, std::uint32_t span, std::uint64_t parentDevice)
    {
        // A folder without dev inherits its parent's device.
        const std::uint64_t device = info.haveDev ? info.dev : parentDevice;
        // With -x one on another device than the root's (when the file gives
        // the root's) is left as a scan with -x leaves it; one left on
        // another file system counts nothing.
        const bool otherDevice = oneFileSystem_ && rootDevice_ && device != *rootDevice_;
        const TInfo::Excluded excluded =
            info.excluded == TInfo::Excluded::No && otherDevice ? TInfo::Excluded::OtherFs : info.excluded;
        // A folder on another file system adds no bytes, and in apparent-size mode no folder adds
        // its own.
        const bool counts = diskUsage_ && excluded != TInfo::Excluded::OtherFs;
        listing_.Add(info.name, true, counts ? info.dsize : 0, true);
        folderItems_.push_back({excluded, info.readError, span, device, entry(info)});
    }

    void addFile(const TInfo& info, std::uint64_t device)
    {
        const TNcduDetails::Entry e = entry(info);
        // A file adds its dsize in disk-usage mode and its asize otherwise.
        listing_.Add(info.name, false, diskUsage_ ? info.dsize : info.asize, info.asize == 0);
        if (linksOnce_ && e.linked) {
            const std::uint64_t dev = info.haveDev ? info.dev : device;
            // Identity is the pair of device and inode, across the whole import. The first copy
            // met in breadth-first order counts, and each later one is marked as counted
            // elsewhere.
            if (!linkedFiles_.insert({dev, info.ino}).second)
                listing_.CountElsewhere(listing_.Files().size() - 1);
        }
        fileItems_.push_back({TInfo::Excluded::No, info.readError, UINT32_MAX, device, e});
    }

    struct FileIdentityHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const
        {
            // Device and inode are mixed into one hash value.
            return std::hash<std::uint64_t>()(id.second * 0x9E3779B97F4A7C15u ^ id.first);
        }
    };

    TNodeStore& store_;
    TByteReader in_;
    TParser parser_;
    const bool diskUsage_;
    const bool linksOnce_;
    const bool oneFileSystem_;
    const TExclusions& exclusions_;
    std::optional<std::uint64_t> rootDevice_;
    std::string folderPath_;  // below the root, for path patterns
    TNcduDetails* details_;
    std::vector<TFolderSpan> spans_;
    std::vector<TQueued> queue_;
    TInfo info_;
    TFolderListing listing_;
    std::vector<TPending> folderItems_;
    std::vector<TPending> fileItems_;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileIdentityHash> linkedFiles_;
    TImportResult result_;
};

}  // namespace

TImportResult ImportNcdu(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details,
                         TScanObserver* observer)
{
    // TImport holds a 64 KiB read buffer inside itself, and lives on the heap.
    auto import = std::make_unique<TImport>(store, fd, options, details);
    import->Check();
    if (observer)
        observer->TreeClearing();
    // Pass one has succeeded by now, so a file that fails its checks leaves the old tree
    // untouched.
    store.Clear();
    if (observer)
        observer->TreeCleared();
    // If pass two throws, the store is cleared again and the error passes on.
    try {
        return import->Run();
    } catch (...) {
        // Nothing half read stays.
        if (observer)
            observer->TreeClearing();
        store.Clear();
        if (observer)
            observer->TreeCleared();
        throw;
    }
}

TImportResult ImportNcdu(TNodeStore& store, const std::string& path, const TListingOptions& options,
                         TNcduDetails* details, TScanObserver* observer)
{
    // O_CLOEXEC keeps the descriptor from being inherited by child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open the saved scan");
    struct stat st;
    // Only a regular file is read, since both passes read the same bytes at offsets with pread.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::system_error(EINVAL, std::generic_category(), "The saved scan is not a regular file");
    }
    // The descriptor is closed whether the import returns or throws.
    try {
        TImportResult result = ImportNcdu(store, fd, options, details, observer);
        ::close(fd);
        return result;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace kelvast
