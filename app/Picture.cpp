// Pictures for reports: the window's treemap and rings drawn without a
// window, into pixels, and written as PNG, compressed by Qt Core's zlib.
#include "app/Picture.h"

#include <QByteArray>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "analysis/FileTypes.h"
#include "analysis/Rings.h"
#include "analysis/Treemap.h"

namespace kelvast {

namespace {

constexpr std::uint32_t Background = 0xffffff;

// As the window colours a file's tile or segment; the rest are the
// remainders' grey, which the rings make lighter for folders.
std::uint32_t pieceColour(const TNodeStore& store, NodeId node, bool file, unsigned depth,
                          TPictureColouring colouring)
{
    if (colouring == TPictureColouring::Depth)
        return DepthColour(depth);
    return file ? FileGroupColour(GroupOfName(store.Name(node))) : RemainderColour;
}

void putBigEndian(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift & 0xff));
}

// The CRC-32 of PNG's chunks (the polynomial of ISO 3309), a byte at a time.
std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (const char b : bytes)
        c = table[(c ^ static_cast<unsigned char>(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool writeChunk(std::FILE* out, const char (&type)[5], std::string_view data)
{
    std::string chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    putBigEndian(chunk, crc32(std::string_view(chunk).substr(4)));
    return std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
}

}  // namespace

std::vector<std::uint32_t> DrawPicture(const TNodeStore& store, NodeId node, TPictureKind kind, int width,
                                       int height, const TPictureOptions& options)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                      0xff000000u | Background);
    const TPictureColouring colouring = options.colouring;
    if (kind == TPictureKind::Treemap) {
        TTreemapLayout layout;
        TTreemapOptions treemap;
        treemap.weight = options.weight;
        layout.Layout(store, node, width, height, treemap);
        PaintTreemap(layout, pixels.data(), static_cast<std::size_t>(width), [&](const TTreemapTile& t) {
            return t.TileKind() == TTreemapTile::Kind::Remainder
                       ? RemainderColour
                       : pieceColour(store, t.Node(), t.TileKind() == TTreemapTile::Kind::File, t.Depth(), colouring);
        });
    } else {
        TRingsLayout layout;
        layout.Layout(store, node, width, height);
        PaintRings(layout, pixels.data(), static_cast<std::size_t>(width), [&](const TRingSegment& s) {
            if (s.kind == TRingSegment::Kind::Remainder)
                return RemainderColour;
            // The centre has no level: by depth, the folders' grey by type.
            const bool file = s.kind == TRingSegment::Kind::File;
            const std::uint32_t colour = pieceColour(store, s.node, file, s.depth,
                                                     s.depth == 0 ? TPictureColouring::FileType : colouring);
            return file ? colour : FolderSegmentColour(colour);
        });
    }
    return pixels;
}

bool WritePng(std::FILE* out, const std::vector<std::uint32_t>& pixels, int width, int height)
{
    static constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
    if (std::fwrite(Signature, 1, 8, out) != 8)
        return false;
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits a channel, RGB, deflate, no filter, no interlace
    if (!writeChunk(out, "IHDR", header))
        return false;
    // Each row behind its filter byte (none), all of it one zlib stream.
    const auto rowBytes = 1 + 3 * static_cast<qsizetype>(width);
    QByteArray rows(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        char* row = rows.data() + y * rowBytes + 1;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<char>(source[x] >> 16 & 0xff);
            row[3 * x + 1] = static_cast<char>(source[x] >> 8 & 0xff);
            row[3 * x + 2] = static_cast<char>(source[x] & 0xff);
        }
    }
    const QByteArray compressed = qCompress(rows);
    rows = QByteArray();
    if (compressed.size() <= 4) {
        errno = ENOMEM;
        return false;
    }
    // qCompress puts the length before the zlib stream; PNG wants the stream
    // alone, in chunks of at most 2^31 - 1 bytes.
    const std::string_view stream(compressed.constData() + 4, static_cast<std::size_t>(compressed.size() - 4));
    constexpr std::size_t ChunkBytes = 1 << 20;
    for (std::size_t at = 0; at < stream.size(); at += ChunkBytes)
        if (!writeChunk(out, "IDAT", stream.substr(at, ChunkBytes)))
            return false;
    return writeChunk(out, "IEND", {});
}

}  // namespace kelvast
