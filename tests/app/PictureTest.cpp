// kelvast --treemap and --rings run as a process: the PNG on standard
// output decoded and checked for its size and its colours, and the refusals.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/FileTypes.h"
#include "analysis/Rings.h"
#include "analysis/Treemap.h"
#include "ShellRun.h"
#include "TempTree.h"

namespace kelvast {
namespace {

using test::Quoted;
using test::ReadText;
using test::Shell;
using test::TTempTree;

struct TPictureRun {
    int status;
    std::string png, err;
};

// Runs kelvast with `args` (already quoted for sh), standard output to a
// file, or to `output` when given.
TPictureRun RunPicture(const std::string& args, const std::string& output = {})
{
    TTempTree capture;
    const std::string out = output.empty() ? capture.Path("out") : output, err = capture.Path("err");
    TPictureRun run;
    run.status = Shell(Quoted(KELVAST_BINARY) + " " + args + " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null");
    run.png = output.empty() ? ReadText(out) : std::string();
    run.err = ReadText(err);
    return run;
}

QImage decoded(const std::string& png)
{
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
}

// The share of the picture's pixels of the colour's hue: each channel's
// part of the sum within 0.03 of the colour's.
double shareOfHue(const QImage& image, std::uint32_t rgb)
{
    const double r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff, sum = r + g + b;
    std::size_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double ps = qRed(p) + qGreen(p) + qBlue(p);
            if (ps > 0 && std::abs(qRed(p) / ps - r / sum) < 0.03 && std::abs(qGreen(p) / ps - g / sum) < 0.03 &&
                std::abs(qBlue(p) / ps - b / sum) < 0.03)
                ++n;
        }
    return static_cast<double>(n) / (static_cast<double>(image.width()) * image.height());
}

// pic.jpg 60% of the Bytes, film.mkv 30%, src/main.cpp 10%.
void MakePictureTree(TTempTree& t)
{
    t.File("pic.jpg", 600000).File("film.mkv", 300000).File("src/main.cpp", 100000);
}

const std::uint32_t Pictures = FileGroupColour(TFileGroup::Pictures);
const std::uint32_t Video = FileGroupColour(TFileGroup::Video);
const std::uint32_t Source = FileGroupColour(TFileGroup::SourceCode);

TEST(Pictures, TreemapPngHasTheSizeAndEachTypesShareOfTheArea)
{
    TTempTree t;
    MakePictureTree(t);
    const TPictureRun run = RunPicture("--treemap 320x200 " + Quoted(t.Root()));
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    ASSERT_EQ(0u, run.png.rfind("\x89PNG\r\n\x1a\n", 0));
    const QImage image = decoded(run.png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QSize(320, 200), image.size());
    // Each type's tiles cover its share of the picture; the cushions' edges
    // darken towards black, which keeps the hue.
    EXPECT_NEAR(0.6, shareOfHue(image, Pictures), 0.05);
    EXPECT_NEAR(0.3, shareOfHue(image, Video), 0.05);
    EXPECT_NEAR(0.1, shareOfHue(image, Source), 0.05);

    // The counting options apply: without the picture, the film takes three quarters.
    const TPictureRun without = RunPicture("--treemap 320x200 --exclude '*.jpg' " + Quoted(t.Root()));
    ASSERT_EQ(0, without.status) << without.err;
    const QImage rest = decoded(without.png);
    EXPECT_EQ(0.0, shareOfHue(rest, Pictures));
    EXPECT_NEAR(0.75, shareOfHue(rest, Video), 0.05);
}

TEST(Pictures, RingsPngHasTheSizeTheTypesAroundTheCentreAndWhiteOutside)
{
    TTempTree t;
    MakePictureTree(t);
    const TPictureRun run = RunPicture("--rings 300x240 " + Quoted(t.Root()));
    ASSERT_EQ(0, run.status) << run.err;
    const QImage image = decoded(run.png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QSize(300, 240), image.size());
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(0, 0));
    EXPECT_EQ(qRgb(255, 255, 255), image.pixel(299, 239));
    // The centre is the folder, a light grey.
    const QRgb centre = image.pixel(150, 120);
    EXPECT_EQ(qRed(centre), qGreen(centre));
    EXPECT_EQ(qRed(centre), qBlue(centre));
    EXPECT_GT(qRed(centre), int(RemainderColour >> 16 & 0xff));
    // Two rings of 118 / 3 pixels around it: pic.jpg from twelve o'clock
    // clockwise over 60% of the first, film.mkv over 30% after it.
    const double ring = (120 - 2) / 3.0, r = 1.5 * ring;
    auto at = [&](double turn) {
        const double a = turn * 2 * M_PI;
        return image.pixel(static_cast<int>(150 + r * std::sin(a)), static_cast<int>(120 - r * std::cos(a)));
    };
    auto hueOf = [](QRgb p, std::uint32_t rgb) {
        const double s = qRed(p) + qGreen(p) + qBlue(p), cs = (rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff);
        return std::abs(qRed(p) / s - (rgb >> 16 & 0xff) / cs) < 0.03 && std::abs(qGreen(p) / s - (rgb >> 8 & 0xff) / cs) < 0.03;
    };
    EXPECT_TRUE(hueOf(at(0.3), Pictures));
    EXPECT_TRUE(hueOf(at(0.75), Video));
    // main.cpp in the second ring, in src's angles, the last tenth.
    const double r2 = 2.5 * ring, a = 0.95 * 2 * M_PI;
    EXPECT_TRUE(hueOf(image.pixel(static_cast<int>(150 + r2 * std::sin(a)), static_cast<int>(120 - r2 * std::cos(a))),
                      Source));
    EXPECT_GT(shareOfHue(image, Pictures), 0.05);
}

// one.bin 40% of the Bytes one level below the root, two.bin 30% two
// levels below, three.bin 20% three, four.bin 10% four.
void MakeDeepTree(TTempTree& t)
{
    t.File("one.bin", 400000).File("a/two.bin", 300000).File("a/b/three.bin", 200000).File("a/b/c/four.bin", 100000);
}

TEST(Pictures, TreemapColouredByDepthGivesEachLevelItsShare)
{
    TTempTree t;
    MakeDeepTree(t);
    for (const char* option : {"--colour-by depth", "--colour-by=depth"}) {
        SCOPED_TRACE(option);
        const TPictureRun run = RunPicture("--treemap 320x200 " + std::string(option) + " " + Quoted(t.Root()));
        ASSERT_EQ(0, run.status) << run.err;
        const QImage image = decoded(run.png);
        ASSERT_EQ(QSize(320, 200), image.size());
        const double shares[] = {0.4, 0.3, 0.2, 0.1};
        for (unsigned depth = 1; depth <= 4; ++depth)
            EXPECT_NEAR(shares[depth - 1], shareOfHue(image, DepthColour(depth)), 0.05) << depth;
    }
    // By type, the default, these are all "Other".
    const TPictureRun byType = RunPicture("--treemap 320x200 --colour-by type " + Quoted(t.Root()));
    ASSERT_EQ(0, byType.status) << byType.err;
    EXPECT_EQ(byType.png, RunPicture("--treemap 320x200 " + Quoted(t.Root())).png);
    EXPECT_EQ(0.0, shareOfHue(decoded(byType.png), DepthColour(2)));
}

TEST(Pictures, RingsColouredByDepthRingByRing)
{
    TTempTree t;
    MakeDeepTree(t);
    const TPictureRun run = RunPicture("--rings 400x400 --colour-by depth " + Quoted(t.Root()));
    ASSERT_EQ(0, run.status) << run.err;
    const QImage image = decoded(run.png);
    ASSERT_EQ(QSize(400, 400), image.size());
    // Four rings of 198 / 5 pixels around the centre, which has no level: grey.
    const double ring = (200 - 2) / 5.0;
    const QRgb centre = image.pixel(200, 200);
    EXPECT_TRUE(qRed(centre) == qGreen(centre) && qRed(centre) == qBlue(centre));
    auto hueAt = [&](double radius, double turn, std::uint32_t rgb) {
        const double a = turn * 2 * M_PI;
        const QRgb p = image.pixel(static_cast<int>(200 + radius * std::sin(a)),
                                   static_cast<int>(200 - radius * std::cos(a)));
        const double s = qRed(p) + qGreen(p) + qBlue(p),
                     cs = (rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff);
        return std::abs(qRed(p) / s - (rgb >> 16 & 0xff) / cs) < 0.03 &&
               std::abs(qGreen(p) / s - (rgb >> 8 & 0xff) / cs) < 0.03 &&
               std::abs(qBlue(p) / s - (rgb & 0xff) / cs) < 0.03;
    };
    // The first ring: a (60%) from twelve o'clock, a folder, lighter; then one.bin.
    EXPECT_TRUE(hueAt(1.5 * ring, 0.3, FolderSegmentColour(DepthColour(1))));
    EXPECT_TRUE(hueAt(1.5 * ring, 0.8, DepthColour(1)));
    // Each level's files and folders in their ring's colours, none in another's.
    for (unsigned depth = 1; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        EXPECT_GT(shareOfHue(image, DepthColour(depth)), 0.003);
        if (depth < 4) {
            EXPECT_GT(shareOfHue(image, FolderSegmentColour(DepthColour(depth))), 0.003);
        }
    }
    EXPECT_EQ(0.0, shareOfHue(image, DepthColour(5)));
}

TEST(Pictures, TreemapAreasByNodes)
{
    TTempTree t;
    t.File("big.mkv", 900000);
    for (int i = 0; i < 9; ++i)
        t.File("notes/" + std::to_string(i) + ".cpp", 10);
    const TPictureRun bytes = RunPicture("--treemap 300x300 " + Quoted(t.Root()));
    const TPictureRun nodes = RunPicture("--treemap 300x300 --areas-by nodes " + Quoted(t.Root()));
    ASSERT_EQ(0, nodes.status) << nodes.err;
    EXPECT_EQ(bytes.png, RunPicture("--treemap 300x300 --areas-by bytes " + Quoted(t.Root())).png);
    // By Bytes the film is all of it; by entries the nine files most of it.
    EXPECT_LT(shareOfHue(decoded(bytes.png), Source), 0.01);
    EXPECT_GT(shareOfHue(decoded(bytes.png), Video), 0.95);
    const QImage byNodes = decoded(nodes.png);
    EXPECT_NEAR(9.0 / 11, shareOfHue(byNodes, Source), 0.1);
    EXPECT_NEAR(1.0 / 11, shareOfHue(byNodes, Video), 0.05);
}

// A PNG decoder of its own, apart from Qt's: Python's zlib and struct. It
// checks the signature, each chunk's length and CRC, the header, the image
// data split over chunks (as PNG bounds them) and ending in IEND, each row's
// filter byte (none), and writes the pixels as RGB bytes, row by row.
constexpr const char* PngDecoder = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, chunks, stream = 8, [], b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    assert len(body) == length, 'short chunk'
    crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'CRC of ' + kind.decode()
    chunks.append(kind)
    if kind == b'IHDR':
        width, height, bits, colour, method, filtering, interlace = struct.unpack('>IIBBBBB', body)
        assert (bits, colour, method, filtering, interlace) == (8, 2, 0, 0, 0), 'header'
    elif kind == b'IDAT':
        assert 0 < length < 1 << 31, 'IDAT size'
        stream += body
    at += 12 + length
assert at == len(data) and chunks[0] == b'IHDR' and chunks[-1] == b'IEND', 'chunks'
assert set(chunks[1:-1]) == {b'IDAT'}, 'chunk kinds'
rows = zlib.decompress(stream)
row = 1 + 3 * width
assert len(rows) == row * height, 'data length'
assert all(rows[y * row] == 0 for y in range(height)), 'filter'
out = open(sys.argv[2], 'wb')
for y in range(height):
    out.write(rows[y * row + 1:(y + 1) * row])
print(width, height, chunks.count(b'IDAT'))
)";

TEST(Pictures, PngDecodesWithAnIndependentDecoder)
{
    if (Shell("command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "no python3";
    TTempTree t, work;
    // Many folders and files: cushions enough to need several IDAT chunks at the largest size.
    for (int i = 0; i < 400; ++i)
        t.File("d" + std::to_string(i % 23) + "/e" + std::to_string(i % 7) + "/f" + std::to_string(i) +
                   (i % 3 ? ".jpg" : ".mkv"),
               1000 + 997 * i);
    const std::string decoder = work.Path("decode.py"), png = work.Path("out.png"), rgb = work.Path("out.rgb");
    test::WriteText(decoder, PngDecoder);
    for (const char* args : {"--treemap 1x1", "--rings 7x3", "--treemap 333x101", "--rings 1000x999",
                             "--treemap 4000x4000"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(0, Shell(Quoted(KELVAST_BINARY) + " " + args + " " + Quoted(t.Root()) + " >" + Quoted(png)));
        const std::string report = work.Path("report");
        ASSERT_EQ(0, Shell("python3 " + Quoted(decoder) + " " + Quoted(png) + " " + Quoted(rgb) + " >" +
                           Quoted(report) + " 2>&1"))
            << ReadText(report);
        int width = 0, height = 0, chunks = 0;
        ASSERT_EQ(3, std::sscanf(ReadText(report).c_str(), "%d %d %d", &width, &height, &chunks)) << ReadText(report);
        // The same pixels as Qt's decoder finds.
        const QImage image = decoded(ReadText(png));
        ASSERT_EQ(QSize(width, height), image.size());
        const std::string pixels = ReadText(rgb);
        ASSERT_EQ(std::size_t(width) * height * 3, pixels.size());
        for (int y = 0; y < height; y += std::max(1, height / 97))
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (std::size_t(y) * width + x) * 3;
                ASSERT_EQ(image.pixel(x, y), qRgb(p[0], p[1], p[2])) << x << "," << y;
            }
        if (width == 4000) {
            EXPECT_GT(chunks, 1);
        }
    }
}

TEST(Pictures, ASavedScanGivesTheSamePicture)
{
    TTempTree t, saved;
    MakePictureTree(t);
    const std::string scan = saved.Path("scan.json");
    ASSERT_EQ(0, Shell(Quoted(KELVAST_BINARY) + " --export " + Quoted(t.Root()) + " >" + Quoted(scan)));
    for (const char* mode : {"--treemap", "--rings"}) {
        SCOPED_TRACE(mode);
        const TPictureRun folder = RunPicture(std::string(mode) + " 200x150 " + Quoted(t.Root()));
        const TPictureRun imported = RunPicture(std::string(mode) + " 200x150 --import " + Quoted(scan));
        ASSERT_EQ(0, imported.status) << imported.err;
        EXPECT_EQ(folder.png, imported.png);
    }
}

TEST(Pictures, BadSizesAndUsesAreRefusedWithOneLine)
{
    TTempTree t;
    MakePictureTree(t);
    const std::string folder = Quoted(t.Root());
    for (const std::string& args : std::vector<std::string>
         {"--treemap 0x10 " + folder, "--treemap 10x0 " + folder, "--rings 10 " + folder, "--rings x10 " + folder,
          "--rings 10x " + folder, "--treemap axb " + folder, "--treemap 8193x10 " + folder,
          "--treemap 10x10x10 " + folder, "--treemap -5x10 " + folder, "--treemap ' 10x10' " + folder,
          "--treemap 99999999999x1 " + folder, "--treemap 10x10", "--treemap", "--rings 10x10 --human-readable " + folder,
          "--treemap 10x10 --share " + folder, "--rings 10x10 --compare " + folder + " " + folder,
          "--treemap 10x10 --report " + folder, "--treemap 10x10 " + Quoted(t.Path("pic.jpg")),
          "--treemap 10x10 --colour-by size " + folder, "--rings 10x10 --colour-by change " + folder,
          "--treemap 10x10 --colour-by " + folder, "--treemap 10x10 " + folder + " --colour-by",
          "--treemap 10x10 --colour-by= " + folder, "--report --colour-by depth " + folder,
          "--colour-by depth " + folder, "--rings 10x10 --areas-by nodes " + folder,
          "--treemap 10x10 --areas-by files " + folder, "--json --areas-by nodes " + folder}) {
        SCOPED_TRACE(args);
        const TPictureRun run = RunPicture(args);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("", run.png);
        EXPECT_EQ(0u, run.err.rfind("kelvast: ", 0)) << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    }
    const TPictureRun largest = RunPicture("--rings 8192x1 " + folder);
    EXPECT_EQ(0, largest.status) << largest.err;
    EXPECT_EQ(QSize(8192, 1), decoded(largest.png).size());
}

TEST(Pictures, ATerminalIsRefusedAndAFailedWriteFails)
{
    TTempTree t;
    MakePictureTree(t);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const TPictureRun terminal = RunPicture("--treemap 100x100 " + Quoted(t.Root()), ::ttyname(slave));
    ::close(slave);
    ::close(master);
    EXPECT_EQ(2, terminal.status);
    EXPECT_NE(std::string::npos, terminal.err.find("standard output is a terminal")) << terminal.err;

    const TPictureRun full = RunPicture("--rings 100x100 " + Quoted(t.Root()), "/dev/full");
    EXPECT_EQ(1, full.status);
    EXPECT_NE(std::string::npos, full.err.find("could not write the output")) << full.err;
}

}  // namespace
}  // namespace kelvast
