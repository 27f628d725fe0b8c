/*
 * Turns an entry's path, held as raw bytes, into a file URL, the folder that holds it, and a POSIX
 * shell word, and packs the word and the URL for the clipboard. DecodeUtf8 and ShellClassOf sort
 * each character of the path into a class. ShellWordOf then writes the word, switching between
 * unquoted, single-quoted and $'...' parts as the classes change.
 */
#include "mainform/EntryPaths.h"

#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QFile>
#include <cstring>

namespace kelvast {

namespace {

// The code point UTF-8 encodes at `at` and its length in bytes; length 0
// for a byte that does not start a well-formed sequence (overlong forms and
// surrogates included).
struct TCodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};
// For example, C3 A9 gives value 0xE9 and length 2. C0 80 decodes to 0, which is below its least
// of 0x80, so it is overlong and gets length 0, as does a lone continuation byte such as 0x80.
TCodePoint DecodeUtf8(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the bytes is malformed too.
    if (at + length > bytes.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {};
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return {value, length};
}

// How a character of a path goes into a shell word.
enum class TShellClass {
    Plain,    // means nothing to a shell anywhere in a word
    Quoted,   // literal inside single quotes
    Quote,    // the single quote itself
    Escaped,  // written as \xHH bytes: unseen, or not a character at all
};

TShellClass ShellClassOf(const TCodePoint& c)
{
    if (c.length == 0)
        return TShellClass::Escaped;
    // In ASCII, letters, digits and the listed punctuation stay bare; any other printable
    // character, such as a space, $ or *, goes inside quotes.
    if (c.value < 0x80) {
        if (c.value < 0x20 || c.value == 0x7F)
            return TShellClass::Escaped;
        if (c.value == '\'')
            return TShellClass::Quote;
        const char ascii = static_cast<char>(c.value);
        const bool plain = (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z') ||
                           (ascii >= '0' && ascii <= '9') || std::strchr("_@%+=:,./-", ascii) != nullptr;
        return plain ? TShellClass::Plain : TShellClass::Quoted;
    }
    // Beyond ASCII, invisible, unassigned and line-breaking characters are escaped so the word
    // shows every byte; spaces are quoted and everything else is left bare.
    switch (QChar::category(c.value)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return TShellClass::Escaped;
    case QChar::Separator_Space:
        return TShellClass::Quoted;
    default:
        return TShellClass::Plain;
    }
}

}  // namespace

QUrl FileUrlOf(const std::string& path)
{
    QByteArray absolute = QByteArray::fromStdString(path);
    // encodeName gives the working folder in the file system's own bytes, so the path stays as
    // bytes throughout.
    if (!absolute.startsWith('/'))
        absolute.prepend(QFile::encodeName(QDir::currentPath()) + '/');
    // Passing "/" keeps slashes as separators, while other reserved and non-ASCII bytes become
    // %HH.
    return QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
}

std::string ContainingFolderOf(const std::string& path)
{
    std::string folder = path;
    // Trailing slashes go first, keeping a lone "/": "/a/b/" gives "/a", "/a" gives "/", and
    // "name" gives the working folder.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return QFile::encodeName(QDir::currentPath()).toStdString();
    folder.resize(slash == 0 ? 1 : slash);
    return folder;
}

QString ShellWordOf(const std::string& path)
{
    std::string word;
    // Relative, it might start with what a shell reads as more than a name.
    bool plainOnly = !path.empty() && path.front() == '/';
    enum class TPart { None, Quoted, Escaped } open = TPart::None;
    // enter closes the part that is open, then opens the next one with ' or $'; asking for the
    // part that is already open writes nothing.
    auto enter = [&](TPart part) {
        if (open == part)
            return;
        if (open != TPart::None)
            word.push_back('\'');
        if (part == TPart::Escaped)
            word.push_back('$');
        if (part != TPart::None)
            word.push_back('\'');
        open = part;
    };
    static const char hex[] = "0123456789abcdef";
    for (std::size_t at = 0; at < path.size();) {
        const TCodePoint c = DecodeUtf8(path, at);
        const std::size_t length = c.length ? c.length : 1;
        switch (ShellClassOf(c)) {
        case TShellClass::Plain:
        case TShellClass::Quoted:
            plainOnly = plainOnly && ShellClassOf(c) == TShellClass::Plain;
            enter(TPart::Quoted);
            word.append(path, at, length);
            break;
        case TShellClass::Quote:
            plainOnly = false;
            // A quote is written outside any quotes, so "/it's" becomes '/it'\''s'.
            enter(TPart::None);
            word += "\\'";
            break;
        case TShellClass::Escaped:
            plainOnly = false;
            enter(TPart::Escaped);
            // An invalid byte is escaped alone, with length 1; an escaped character is written
            // byte by byte, so a newline becomes \x0a.
            for (std::size_t i = at; i < at + length; ++i) {
                const auto byte = static_cast<unsigned char>(path[i]);
                word += "\\x";
                word.push_back(hex[byte >> 4]);
                word.push_back(hex[byte & 0xF]);
            }
            break;
        }
        at += length;
    }
    // Closes whatever part is still open.
    enter(TPart::None);
    if (plainOnly)
        return QString::fromUtf8(path);
    // An empty path gives '' so that the shell still sees one word.
    return QString::fromUtf8(word.empty() ? "''" : word);
}

std::unique_ptr<QMimeData> PathMimeDataOf(const std::string& path)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(ShellWordOf(path));
    // Lines of text/uri-list end with CR LF.
    data->setData(QStringLiteral("text/uri-list"), FileUrlOf(path).toEncoded() + "\r\n");
    return data;
}

}  // namespace kelvast
