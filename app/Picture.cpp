// Pictures for reports: the window's treemap and rings drawn without a
// window, into pixels, and written as PNG with zlib.
#include "app/Picture.h"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "analysis/FileTypes.h"
#include "analysis/Rings.h"
#include "analysis/Treemap.h"

namespace kelvast {

namespace {

constexpr std::uint32_t Background = 0xffffff;

std::uint32_t typeColour(const TNodeStore& store, NodeId node, bool file)
{
    return file ? FileGroupColour(GroupOfName(store.Name(node))) : RemainderColour;
}

void putBigEndian(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift & 0xff));
}

bool writeChunk(std::FILE* out, const char (&type)[5], std::string_view data)
{
    std::string chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    const auto* typed = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    putBigEndian(chunk, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(chunk.size() - 4))));
    return std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
}

}  // namespace

std::vector<std::uint32_t> DrawPicture(const TNodeStore& store, NodeId node, TPictureKind kind, int width,
                                       int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                      0xff000000u | Background);
    if (kind == TPictureKind::Treemap) {
        TTreemapLayout layout;
        layout.Layout(store, node, width, height);
        PaintTreemap(layout, pixels.data(), static_cast<std::size_t>(width), [&store](const TTreemapTile& t) {
            return typeColour(store, t.Node(), t.TileKind() == TTreemapTile::Kind::File);
        });
    } else {
        TRingsLayout layout;
        layout.Layout(store, node, width, height);
        PaintRings(layout, pixels.data(), static_cast<std::size_t>(width), [&store](const TRingSegment& s) {
            const std::uint32_t colour = typeColour(store, s.node, s.kind == TRingSegment::Kind::File);
            return s.kind == TRingSegment::Kind::Folder ? FolderSegmentColour(colour) : colour;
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

    // Row by row through deflate, each row behind its filter byte (none),
    // each full buffer of compressed data one IDAT chunk.
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        errno = ENOMEM;
        return false;
    }
    std::string row(1 + 3 * static_cast<std::size_t>(width), '\0');
    std::array<Bytef, 1 << 16> compressed;
    bool ok = true;
    auto pump = [&](int flush) {
        int status;
        do {
            z.next_out = compressed.data();
            z.avail_out = compressed.size();
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR)
                return false;
            const std::size_t made = compressed.size() - z.avail_out;
            if (made > 0 &&
                !writeChunk(out, "IDAT", {reinterpret_cast<const char*>(compressed.data()), made}))
                return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return true;
    };
    for (int y = 0; y < height && ok; ++y) {
        const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[1 + 3 * static_cast<std::size_t>(x)] = static_cast<char>(source[x] >> 16 & 0xff);
            row[2 + 3 * static_cast<std::size_t>(x)] = static_cast<char>(source[x] >> 8 & 0xff);
            row[3 + 3 * static_cast<std::size_t>(x)] = static_cast<char>(source[x] & 0xff);
        }
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        ok = pump(Z_NO_FLUSH);
    }
    ok = ok && pump(Z_FINISH);
    deflateEnd(&z);
    return ok && writeChunk(out, "IEND", {});
}

}  // namespace kelvast
