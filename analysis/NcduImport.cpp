#include "analysis/NcduImport.h"

#include <fcntl.h>
#ifdef _WIN32
#include "analysis/PosixWin32.h"
#else
#include <poll.h>
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>
#include <utility>

#include "analysis/Exclusions.h"
#include "analysis/NcduDetails.h"
#include "analysis/Scan.h"
#include "analysis/TreeBuilder.h"

namespace kelvast {

namespace {

// Buffered reading from any offset of the file, with the offset of every
// byte at hand for error messages.
class TByteReader {
public:
    explicit TByteReader(int fd) : fd_(fd) {}

    std::uint64_t Offset() const { return base_ + pos_; }
    // The next byte, or -1 at the end of the file.
    int Peek()
    {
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
        if (pos_ == length_)
            fill();
        return {buffer_ + pos_, length_ - pos_};
    }
    void Skip(std::size_t n) { pos_ += n; }
    void Seek(std::uint64_t offset)
    {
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
        base_ += length_;
        pos_ = length_ = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer_, want_, static_cast<off_t>(base_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "Cannot read the saved scan");
            length_ = static_cast<std::size_t>(n);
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
    std::uint64_t asize = 0, dsize = 0, dev = 0, ino = 0, nlink = 0;
    std::int64_t mtime = UnknownTime;
    bool haveDev = false, haveIno = false;
    bool hlnkc = false, notreg = false, readError = false;
    enum class Excluded : std::uint8_t { No, Pattern, OtherFs, KernFs } excluded = Excluded::No;
};

// The bytes that end a string's run of plain bytes: the quote, the
// backslash and the control characters; and the slash, which no entry's
// name may hold, so that names are told apart without another look.
constexpr std::array<bool, 256> EndsPlainRun = [] {
    std::array<bool, 256> ends{};
    for (int c = 0; c < 0x20; ++c)
        ends[c] = true;
    ends['"'] = ends['\\'] = ends['/'] = true;
    return ends;
}();

// What a string held besides its bytes.
struct TStringFacts {
    bool whole = true;  // false when bytes past the kept ones were dropped
    bool slash = false;
    bool nul = false;
};

// Longer keys and values of "excluded" are none this program knows.
constexpr std::size_t KeptWordLength = 16;

// The tokens of the format, read from a TByteReader; every error names the
// offset where it was found.
class TParser {
public:
    explicit TParser(TByteReader& in) : in_(in) {}

    [[noreturn]] void Fail(const std::string& what) { throw TImportError(in_.Offset(), what); }
    [[noreturn]] void FailAt(std::uint64_t at, const std::string& what) { throw TImportError(at, what); }

    int Peek()
    {
        // White space is rare between tokens, and all of it is at or below ' '.
        const int c = in_.Peek();
        if (c > ' ') [[likely]]
            return c;
        return peekAfterSpace();
    }
    void Expect(char c)
    {
        if (Peek() != static_cast<unsigned char>(c)) [[unlikely]]
            expected(c);
        in_.Skip(1);
    }
    std::uint64_t Offset() const { return in_.Offset(); }
    TByteReader& Reader() { return in_; }

    // A whole number from 0 to 2^64 - 1; anything else is out of range.
    std::uint64_t Number()
    {
        const int first = Peek();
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
                if (value > (UINT64_MAX - digit) / 10)
                    overflow = true;
                value = value * 10 + digit;
            }
            in_.Skip(i);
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

    // A modification time. ncdu writes it as a 64-bit unsigned number, a
    // time before the epoch as its two's complement; a minus sign is read
    // too.
    std::int64_t Time()
    {
        const bool negative = Peek() == '-';
        if (negative)
            in_.Get();
        const std::uint64_t at = in_.Offset();
        const std::uint64_t value = Number();
        if (negative && value > static_cast<std::uint64_t>(INT64_MAX))
            FailAt(at, "a time out of range");
        return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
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

    // A string's first `keep` bytes, escapes resolved; raw bytes of 0x80 and
    // up are kept as they are, as ncdu writes names that are not UTF-8. The
    // rest is read past without being held.
    TStringFacts String(std::string& out, std::size_t keep)
    {
        out.clear();
        Expect('"');
        return stringBody(out, keep);
    }

    // The fields of an entry's object that this program reads.
    enum class TKey : std::uint8_t {
        Name, Asize, Dsize, Dev, Ino, Nlink, Hlnkc, Notreg, ReadError, Excluded, Mtime, Other
    };
    static TKey KeyOf(std::string_view k)
    {
        // Most keys are among the first three.
        static constexpr std::pair<std::string_view, TKey> keys[] = {
            {"name", TKey::Name},       {"asize", TKey::Asize},         {"dsize", TKey::Dsize},
            {"dev", TKey::Dev},         {"ino", TKey::Ino},             {"nlink", TKey::Nlink},
            {"hlnkc", TKey::Hlnkc},     {"notreg", TKey::Notreg},       {"read_error", TKey::ReadError},
            {"excluded", TKey::Excluded}, {"mtime", TKey::Mtime},
        };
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
        while (plain < run.size() && !EndsPlainRun[static_cast<unsigned char>(run[plain])])
            ++plain;
        if (plain < run.size() && run[plain] == '"') {
            const TKey key = KeyOf(run.substr(0, plain));
            in_.Skip(plain + 1);
            return key;
        }
        key_.clear();
        // A key cut short is longer than any known one.
        stringBody(key_, KeptWordLength);
        return KeyOf(key_);
    }

private:
    // A string's bytes after its opening quote, up to and past its closing
    // one; at most `keep` of them go to `out`.
    TStringFacts stringBody(std::string& out, std::size_t keep)
    {
        TStringFacts facts;
        auto keepByte = [&](char c) {
            if (out.size() < keep)
                out.push_back(c);
            else
                facts.whole = false;
        };
        for (;;) {
            // The plain bytes up to the next quote, backslash, slash or
            // control character in one go.
            const std::string_view run = in_.Buffered();
            std::size_t plain = 0;
            while (plain < run.size() && !EndsPlainRun[static_cast<unsigned char>(run[plain])])
                ++plain;
            const std::size_t kept = std::min(plain, keep - out.size());
            out.append(run.data(), kept);
            facts.whole = facts.whole && kept == plain;
            in_.Skip(plain);
            const std::uint64_t at = in_.Offset();
            const int c = in_.Get();
            if (c < 0)
                FailAt(at, "the file ends inside a string");
            if (c == '"')
                return facts;
            if (c < 0x20)
                FailAt(at, "a control character inside a string");
            if (c != '\\') {
                facts.slash = facts.slash || c == '/';
                keepByte(static_cast<char>(c));
                continue;
            }
            const int e = in_.Get();
            switch (e) {
            case '"': keepByte('"'); break;
            case '\\': keepByte('\\'); break;
            case '/':
                facts.slash = true;
                keepByte('/');
                break;
            case 'b': keepByte('\b'); break;
            case 'f': keepByte('\f'); break;
            case 'n': keepByte('\n'); break;
            case 'r': keepByte('\r'); break;
            case 't': keepByte('\t'); break;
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
                facts.nul = facts.nul || code == 0;
                char bytes[4];
                for (std::size_t i = 0, n = utf8(code, bytes); i < n; ++i)
                    keepByte(bytes[i]);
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
        std::vector<char> open;  // the closing bracket of each open array or object
        for (;;) {
            const int c = Peek();
            if (c == '{' || c == '[') {
                in_.Get();
                open.push_back(c == '{' ? '}' : ']');
                if (Peek() == open.back()) {
                    in_.Get();
                    open.pop_back();
                } else {
                    if (open.back() == '}')
                        keyColon();
                    continue;
                }
            } else if (c == '"') {
                String(scratch_, 0);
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
                if (open.empty())
                    return;
                const int next = Peek();
                if (next == ',') {
                    in_.Get();
                    if (open.back() == '}')
                        keyColon();
                    break;
                }
                if (next != open.back())
                    unexpected(std::string("',' or '") + open.back() + "'");
                in_.Get();
                open.pop_back();
            }
        }
    }

    // An entry's object, every field checked; `root` for the export's first.
    void Info(TInfo& info, bool root)
    {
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
                field(key, info, root);
                if (Peek() == ',') {
                    in_.Get();
                    continue;
                }
                break;
            }
        }
        Expect('}');
        if (!info.haveName)
            FailAt(at, "an entry without a name");
    }

    [[noreturn, gnu::cold, gnu::noinline]] void expected(char c) { unexpected(std::string("'") + c + "'"); }
    [[noreturn]] void unexpected(const std::string& wanted)
    {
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
        for (const char* p = w; *p; ++p)
            if (in_.Get() != *p)
                FailAt(at, std::string("expected ") + w);
    }
    void keyColon()
    {
        String(scratch_, 0);
        Expect(':');
    }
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
    // The code point's UTF-8 bytes; returns how many.
    static std::size_t utf8(std::uint32_t code, char* out)
    {
        if (code < 0x80) {
            out[0] = static_cast<char>(code);
            return 1;
        }
        if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (code >> 12));
            out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (code >> 18));
        out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }
    void field(TKey key, TInfo& info, bool root)
    {
        switch (key) {
        case TKey::Name: {
            Peek();
            const std::uint64_t at = in_.Offset();
            const TStringFacts facts = String(info.name, TNodeStore::MaxNameLength);
            if (!facts.whole)
                FailAt(at, "a name longer than " + std::to_string(TNodeStore::MaxNameLength) + " bytes");
            if (facts.nul)
                FailAt(at, "a name that holds a NUL character");
            if (info.name.empty())
                FailAt(at, "an empty name");
            // The root's name is the path of the analysed folder; every other
            // one names an entry within its folder.
            if (root && info.name[0] != '/')
                FailAt(at, "a root that is not an absolute path");
            if (!root && facts.slash)
                FailAt(at, "a name that holds a '/'");
            if (!root && (info.name == "." || info.name == ".."))
                FailAt(at, "a name of \".\" or \"..\"");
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
        case TKey::Mtime: info.mtime = Time(); break;
        case TKey::Hlnkc: info.hlnkc = Boolean(); break;
        case TKey::Notreg: info.notreg = Boolean(); break;
        case TKey::ReadError: info.readError = Boolean(); break;
        case TKey::Excluded:
            String(scratch_, KeptWordLength);
            // "pattern" and anything this program does not know of are
            // left out, as ncdu shows them; file systems are not entered.
            info.excluded = scratch_ == "otherfs" || scratch_ == "frmlnk" ? TInfo::Excluded::OtherFs
                            : scratch_ == "kernfs"                         ? TInfo::Excluded::KernFs
                                                                           : TInfo::Excluded::Pattern;
            break;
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
    std::uint32_t next;   // the first folder after its subtree
};

// The header up to the root's '['.
void readHeader(TParser& p)
{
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
    if (p.Peek() != '[')
        p.unexpected("the root folder's array");
}

struct TQueued {
    std::uint32_t span;  // UINT32_MAX for a folder not entered
    NodeId record;
    std::uint64_t device;
    TNotEntered notEntered;
};

class TImport {
public:
    TImport(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details,
            TScanObserver* observer, const std::string& label)
        : store_(store), in_(fd), parser_(in_), diskUsage_(options.sizeMode == TSizeMode::DiskUsage),
          oneFileSystem_(options.oneFileSystem), exclusions_(options.exclusions),
          builder_(store, options.linksOnce), details_(details), observer_(observer), label_(label)
    {
    }

    // Pass one: the whole file checked, and every folder's span. False when
    // the observer stopped it.
    bool Check()
    {
        TParser& p = parser_;
        readHeader(p);
        std::vector<std::uint32_t> open;
        TInfo info;
        // Every entry becomes at most one record.
        auto entry = [&](bool root) {
            p.Peek();
            if (entries_ == TNodeStore::MaxRecords)
                p.Fail("more entries than this program can hold");
            p.Info(info, root);
            ++entries_;
        };
        auto openFolder = [&] {
            const std::uint64_t start = p.Offset();
            p.Expect('[');
            open.push_back(static_cast<std::uint32_t>(spans_.size()));
            spans_.push_back({start, 0, 0});
            if (p.Peek() != '{')
                p.unexpected("the folder's information object");
            entry(spans_.size() == 1);
        };
        openFolder();
        std::uint64_t nextPoint = ProgressInterval;
        while (!open.empty()) {
            const int c = p.Peek();
            if (c == ',') {
                in_.Get();
                const int item = p.Peek();
                if (item == '{')
                    entry(false);
                else if (item == '[')
                    openFolder();
                else
                    p.unexpected("an entry");
                if (entries_ >= nextPoint) [[unlikely]] {
                    nextPoint += ProgressInterval;
                    if (stoppedAt(CheckingSavedScanText(label_, static_cast<std::int64_t>(entries_))))
                        return false;
                }
            } else if (c == ']') {
                in_.Get();
                TFolderSpan& span = spans_[open.back()];
                span.end = in_.Offset();
                span.next = static_cast<std::uint32_t>(spans_.size());
                open.pop_back();
            } else {
                p.unexpected("',' or ']'");
            }
        }
        p.Expect(']');
        if (p.Peek() >= 0)
            p.Fail("more after the end of the export");
        return true;
    }

    // Pass two, breadth-first: each folder's own entries, its subfolders'
    // arrays skipped by their spans. False when the observer stopped it.
    bool Run()
    {
        in_.Seek(spans_[0].start);
        parser_.Expect('[');
        parser_.Info(info_, true);
        const NodeId root = builder_.AddRoot(info_.name);
        if (info_.readError)
            result_.readErrors.push_back(root);
        if (details_) {
            details_->Set(root, entry(info_));
            details_->SetRootDevice(info_.dev);
            if (info_.readError)
                details_->SetReadError(root);
        }
        queue_.push_back({0, root, info_.dev, TNotEntered::No});
        rootDevice_ = info_.haveDev ? std::optional<std::uint64_t>(info_.dev) : std::nullopt;
        std::size_t nextPoint = ProgressInterval;
        for (std::size_t next = 0; next < queue_.size(); ++next) {
            readFolder(queue_[next]);
            if (store_.Count() >= nextPoint) [[unlikely]] {
                nextPoint = store_.Count() + ProgressInterval;
                if (stoppedAt(ReadingSavedScanText(label_, static_cast<std::int64_t>(store_.Count()),
                                                   static_cast<std::int64_t>(entries_))))
                    return false;
            }
        }
        return true;
    }

    TImportResult& Result() { return result_; }

private:
    // A progress point: the status line, then the observer's turn.
    bool stoppedAt(const TStatusText& status)
    {
        if (!observer_)
            return false;
        // Bounds what waits in the store to what one interval adds.
        store_.Settle();
        observer_->ReadingProgress(status);
        observer_->ProgressPoint();
        return observer_->Stopped();
    }

    TNcduDetails::Entry entry(const TInfo& info) const
    {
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
        listing_.Clear();
        if (folder.notEntered != TNotEntered::No) {
            listing_.SetNotEntered(folder.notEntered);
            builder_.AddListing(folder.record, listing_);
            return;
        }
        const TFolderSpan& span = spans_[folder.span];
        in_.Seek(span.start);
        parser_.Expect('[');
        parser_.Info(info_, folder.span == 0);
        // The root's blocks; every other folder's came with its parent's listing.
        if (folder.span == 0 && diskUsage_)
            listing_.SetOwnBytes(info_.dsize);
        if (folder.span == 0)
            listing_.SetOwnTime(info_.mtime);
        folderItems_.clear();
        fileItems_.clear();
        const TExclusions::TFolder exclusions = folderExclusions(folder.record);
        // Left out by a pattern given now, as a scan leaves it out.
        auto excludedNow = [&] {
            if (exclusions_.Empty() || !exclusions.Excludes(info_.name.c_str()))
                return false;
            if (details_)
                details_->AddExcluded(folder.record, info_.name);
            return true;
        };
        std::uint32_t childSpan = folder.span + 1;
        for (;;) {
            const int c = parser_.Peek();
            if (c == ']')
                break;
            parser_.Expect(',');
            if (parser_.Peek() == '[') {
                if (childSpan >= spans_.size() || spans_[childSpan].start != parser_.Offset())
                    parser_.Fail("the file changed while it was read");
                const TFolderSpan& child = spans_[childSpan];
                parser_.Expect('[');
                parser_.Info(info_, false);
                in_.Seek(child.end);
                if (!excludedNow())
                    addFolder(info_, childSpan, folder.device);
                childSpan = child.next;
            } else {
                parser_.Info(info_, false);
                if (excludedNow())
                    continue;
                if (info_.excluded == TInfo::Excluded::Pattern) {
                    if (details_)
                        details_->AddExcluded(folder.record, info_.name);
                } else if (info_.excluded != TInfo::Excluded::No) {
                    addFolder(info_, UINT32_MAX, folder.device);
                } else {
                    addFile(info_, folder.device);
                }
            }
        }
        const NodeId first = builder_.AddListing(folder.record, listing_);
        for (std::size_t i = 0; i < folderItems_.size(); ++i) {
            const TPending& item = folderItems_[i];
            const NodeId id = first + static_cast<NodeId>(i);
            const TNotEntered notEntered = item.excluded == TInfo::Excluded::OtherFs  ? TNotEntered::OtherFileSystem
                                           : item.excluded == TInfo::Excluded::KernFs ? TNotEntered::KernelFileSystem
                                                                                      : TNotEntered::No;
            queue_.push_back({item.span, id, item.device, notEntered});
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
        if (item.device != parentDevice)
            details_->SetDevice(id, item.device);
        if (item.readError)
            details_->SetReadError(id);
    }

    // The patterns for one folder's entries; path patterns only while the
    // folder is shallow enough for them.
    TExclusions::TFolder folderExclusions(NodeId folder)
    {
        if (!exclusions_.HasPathPatterns())
            return exclusions_.ForDeepFolder();
        std::vector<NodeId> chain;
        for (NodeId n = folder; store_.Parent(n) != NoNode; n = store_.Parent(n)) {
            if (chain.size() == exclusions_.DeepestPathPattern())
                return exclusions_.ForDeepFolder();
            chain.push_back(n);
        }
        folderPath_.clear();
        for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
            if (!folderPath_.empty())
                folderPath_.push_back('/');
            folderPath_.append(store_.Name(*n));
        }
        return exclusions_.ForFolder(folderPath_);
    }

    void addFolder(const TInfo& info, std::uint32_t span, std::uint64_t parentDevice)
    {
        const std::uint64_t device = info.haveDev ? info.dev : parentDevice;
        // With -x one on another device than the root's (when the file gives
        // the root's) is left as a scan with -x leaves it; one left on
        // another file system counts nothing.
        const bool otherDevice = oneFileSystem_ && rootDevice_ && device != *rootDevice_;
        const TInfo::Excluded excluded =
            info.excluded == TInfo::Excluded::No && otherDevice ? TInfo::Excluded::OtherFs : info.excluded;
        const bool counts = diskUsage_ && excluded != TInfo::Excluded::OtherFs;
        listing_.Add(info.name, true, counts ? info.dsize : 0, true, info.mtime);
        folderItems_.push_back({excluded, info.readError, span, device, entry(info)});
    }

    void addFile(const TInfo& info, std::uint64_t device)
    {
        const TNcduDetails::Entry e = entry(info);
        listing_.Add(info.name, false, diskUsage_ ? info.dsize : info.asize, info.asize == 0, info.mtime);
        if (e.linked)
            listing_.AddLinkedFile({listing_.Files().size() - 1, info.haveDev ? info.dev : device, info.ino});
        fileItems_.push_back({TInfo::Excluded::No, info.readError, UINT32_MAX, device, e});
    }

    TNodeStore& store_;
    TByteReader in_;
    TParser parser_;
    const bool diskUsage_;
    const bool oneFileSystem_;
    const TExclusions& exclusions_;
    TTreeBuilder builder_;
    std::optional<std::uint64_t> rootDevice_;
    std::string folderPath_;  // below the root, for path patterns
    TNcduDetails* details_;
    TScanObserver* observer_;
    const std::string& label_;
    std::uint64_t entries_ = 0;  // counted by pass one
    std::vector<TFolderSpan> spans_;
    std::vector<TQueued> queue_;
    TInfo info_;
    TFolderListing listing_;
    std::vector<TPending> folderItems_;
    std::vector<TPending> fileItems_;
    TImportResult result_;
};

// What a pipe gives, held in memory (an anonymous file of the kernel's
// memory, written nowhere) so that it can be read twice. -1 when the
// observer stopped it.
int holdWholly(int in, const std::string& label, TScanObserver* observer)
{
    const int held = ::memfd_create("saved-scan", MFD_CLOEXEC);
    if (held < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot hold the saved scan in memory");
    try {
        std::vector<char> buffer(1 << 20);
        std::uint64_t total = 0;
        for (;;) {
            // The window's events go on while the writer is slow.
            if (observer) {
                pollfd ready{in, POLLIN, 0};
                if (::poll(&ready, 1, 100) == 0) {
                    observer->ReadingProgress(ReceivingSavedScanText(label, static_cast<std::int64_t>(total)));
                    observer->ProgressPoint();
                    if (observer->Stopped()) {
                        ::close(held);
                        return -1;
                    }
                    continue;
                }
            }
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "Cannot read the saved scan");
            if (n == 0)
                return held;
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(held, buffer.data() + written, static_cast<std::size_t>(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    throw std::system_error(errno, std::generic_category(), "Cannot hold the saved scan in memory");
                written += w;
            }
            total += static_cast<std::uint64_t>(n);
        }
    } catch (...) {
        ::close(held);
        throw;
    }
}

TImportResult importFrom(TNodeStore& store, int fd, const std::string& label, const TListingOptions& options,
                         TNcduDetails* details, TScanObserver* observer)
{
    // Built beside the store's tree, which stays whole until this one is.
    TNodeStore fresh;
    TNcduDetails freshDetails;
    auto import = std::make_unique<TImport>(fresh, fd, options, details ? &freshDetails : nullptr, observer, label);
    if (observer)
        observer->ReadingProgress(ReadingSavedScanText(label));
    TImportResult stopped;
    stopped.stopped = true;
    if (!import->Check() || !import->Run())
        return stopped;
    TImportResult result = std::move(import->Result());
    import.reset();
    if (observer)
        observer->TreeClearing();
    store.Swap(fresh);
    if (details)
        *details = std::move(freshDetails);
    if (observer)
        observer->TreeCleared();
    return result;
}

}  // namespace

TStatusText ReadingSavedScanText(const std::string& file)
{
    return {"Reading saved scan ", file, " ..."};
}

TStatusText ReceivingSavedScanText(const std::string& file, std::int64_t bytes)
{
    return {"Reading saved scan ", file, " (" + std::to_string(bytes) + " bytes received)..."};
}

TStatusText CheckingSavedScanText(const std::string& file, std::int64_t entries)
{
    return {"Reading saved scan ", file, " (" + std::to_string(entries) + " entries checked)..."};
}

TStatusText ReadingSavedScanText(const std::string& file, std::int64_t read, std::int64_t entries)
{
    return {"Reading saved scan ", file, " (" + std::to_string(read) + " / " + std::to_string(entries) + ")..."};
}

std::string SavedScanName(const std::string& path)
{
    return path == StandardInput ? "standard input" : path;
}

TImportResult ImportNcdu(TNodeStore& store, int fd, const TListingOptions& options, TNcduDetails* details,
                         TScanObserver* observer)
{
    return importFrom(store, fd, "", options, details, observer);
}

TImportResult ImportNcdu(TNodeStore& store, const std::string& path, const TListingOptions& options,
                         TNcduDetails* details, TScanObserver* observer)
{
    const std::string label = SavedScanName(path);
    int fd = STDIN_FILENO;
    if (path != StandardInput) {
        // Without O_NONBLOCK, opening a FIFO waits for a writer; the
        // descriptor is made blocking again once it proved to be a regular file.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "Cannot open the saved scan");
    }
    struct TClose {
        int fd;
        bool owned;
        ~TClose()
        {
            if (owned)
                ::close(fd);
        }
    } opened{fd, path != StandardInput};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot read the saved scan");
    if (S_ISREG(st.st_mode)) {
#ifndef _WIN32
        if (path != StandardInput)
            if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
                throw std::system_error(errno, std::generic_category(), "Cannot open the saved scan");
#endif
        return importFrom(store, fd, label, options, details, observer);
    }
    if (path != StandardInput)
        throw std::system_error(EINVAL, std::generic_category(), "The saved scan is not a regular file");
    const int heldFd = holdWholly(fd, label, observer);
    const TClose held{heldFd, heldFd >= 0};
    if (heldFd < 0) {
        TImportResult stopped;
        stopped.stopped = true;
        return stopped;
    }
    return importFrom(store, heldFd, label, options, details, observer);
}

}  // namespace kelvast
