// kelvast_gentree: seeded generator of benchmark folder trees.
//
//   kelvast_gentree {source|wide|deep} DIR [--seed N] [--scale F] [--depth N]
//
// source  about 1,000,000 files in about 60,000 folders shaped like a source
//         tree (depths 1 to 12, many small folders, a few big ones, skewed
//         file sizes, some zero-byte files, a few empty folders).
// wide    one folder holding 200,000 files.
// deep    a chain of 3,000 nested folders with one small file in each; its
//         paths run far past PATH_MAX, so everything is created relative to
//         the parent folder's descriptor.
//
// All files are sparse: they are sized with ftruncate and no data is written,
// so a tree takes little room on disk whatever its apparent size. The same
// seed and scale always give the same tree. Standard C++20 and POSIX only.

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- random --

// xoshiro256** seeded through splitmix64: fast, and the same on every
// platform, unlike the distributions of <random>.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  // Uniform in [0, n); n > 0.
  std::uint64_t Below(std::uint64_t n) { return static_cast<std::uint64_t>(Uniform() * static_cast<double>(n)); }

  // Uniform in [lo, hi].
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo + 1)));
  }

  bool Chance(double p) { return Uniform() < p; }

  // Standard normal (Box-Muller; one value per call keeps the stream simple).
  double Normal() {
    double u1 = Uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

  double LogNormal(double median, double sigma) { return median * std::exp(sigma * Normal()); }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// ----------------------------------------------------------------- names --

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789_-";

struct Extension {
  std::string_view text;
  double weight;
};

// Extensions of a typical source tree, roughly by frequency.
constexpr Extension kExtensions[] = {
    {".c", 14}, {".h", 16}, {".cpp", 10}, {".hpp", 3}, {".py", 8},  {".js", 6},  {".ts", 4},   {".json", 4},
    {".md", 3}, {".txt", 3}, {".o", 6},   {".so", 1},  {".png", 4}, {".svg", 2}, {".html", 2}, {".xml", 2},
    {".sh", 2}, {".rs", 3},  {".go", 3},  {".java", 3}, {".css", 1}, {".yml", 1}, {".in", 1},  {"", 5},
};

std::string_view PickExtension(Rng& rng) {
  double total = 0;
  for (const auto& e : kExtensions) total += e.weight;
  double x = rng.Uniform() * total;
  for (const auto& e : kExtensions) {
    if (x < e.weight) return e.text;
    x -= e.weight;
  }
  return kExtensions[0].text;
}

void AppendRandomChars(Rng& rng, std::string& out, int count) {
  out += kLetters[rng.Below(kLetters.size())];  // never starts with '-'
  for (int i = 1; i < count; ++i) out += kNameChars[rng.Below(kNameChars.size())];
}

// A file name of about 9 bytes on average, extension included.
std::string FileName(Rng& rng) {
  std::string name;
  const std::string_view ext = PickExtension(rng);
  int stem = static_cast<int>(rng.Between(3, 10));
  if (ext.empty()) stem += 2;
  AppendRandomChars(rng, name, stem);
  name += ext;
  return name;
}

// A folder name of about 7 bytes on average.
std::string FolderName(Rng& rng) {
  std::string name;
  AppendRandomChars(rng, name, static_cast<int>(rng.Between(3, 11)));
  return name;
}

// Makes `name` unique after a clash: adds one more random character before
// the extension (if any).
void Lengthen(Rng& rng, std::string& name) {
  const auto dot = name.find('.');
  const char c = kLetters[rng.Below(kLetters.size())];
  if (dot == std::string::npos)
    name += c;
  else
    name.insert(dot, 1, c);
}

// ------------------------------------------------------------------ sizes --

// Skewed like a source tree: about 2% zero bytes, most between a few hundred
// bytes and some tens of KiB, about 0.5% around a few MiB and 0.05% from some
// tens of MiB up to about a GiB.
std::uint64_t SourceFileSize(Rng& rng) {
  const double x = rng.Uniform();
  if (x < 0.02) return 0;
  if (x < 0.9945) {
    const double v = rng.LogNormal(3000.0, 1.4);
    return v < 1.0 ? 1 : static_cast<std::uint64_t>(v);
  }
  if (x < 0.9995) return static_cast<std::uint64_t>(rng.LogNormal(1.5 * 1024 * 1024, 1.0));
  return static_cast<std::uint64_t>(rng.LogNormal(40.0 * 1024 * 1024, 1.0));
}

std::uint64_t WideFileSize(Rng& rng) {
  const double x = rng.Uniform();
  if (x < 0.01) return 0;
  if (x < 0.995) return static_cast<std::uint64_t>(rng.LogNormal(8000.0, 1.5)) + 1;
  return static_cast<std::uint64_t>(rng.LogNormal(20.0 * 1024 * 1024, 1.0));
}

// ------------------------------------------------------------------ disk --

struct Totals {
  std::uint64_t folders = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "kelvast_gentree: %s '%s': %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// Creates a sparse file of `size` bytes under `dirFd`; on a name clash the
// name is lengthened until it is free.
void MakeFile(int dirFd, std::string name, std::uint64_t size, Rng& rng, Totals& totals) {
  int fd;
  while ((fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) < 0) {
    if (errno != EEXIST) Die("cannot create file", name);
    Lengthen(rng, name);
  }
  if (size > 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) Die("cannot size file", name);
  ::close(fd);
  ++totals.files;
  totals.bytes += size;
}

// Creates a folder under `dirFd` and returns a descriptor for it.
int MakeFolder(int dirFd, std::string name, Rng& rng, Totals& totals) {
  while (::mkdirat(dirFd, name.c_str(), 0755) != 0) {
    if (errno != EEXIST) Die("cannot create folder", name);
    Lengthen(rng, name);
  }
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Die("cannot open folder", name);
  ++totals.folders;
  return fd;
}

// Opens (creating it if needed) the root of the tree; it must be empty, or
// the counts printed at the end would not describe it.
int OpenRoot(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("cannot create folder", path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("cannot open folder", path);
  const int probe = ::dup(fd);  // fdopendir takes over the descriptor
  DIR* listing = probe < 0 ? nullptr : ::fdopendir(probe);
  if (listing == nullptr) Die("cannot list folder", path);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      std::fprintf(stderr, "kelvast_gentree: '%s' is not empty\n", path.c_str());
      std::exit(1);
    }
  }
  ::closedir(listing);
  return fd;
}

// ---------------------------------------------------------------- source --

struct Folder {
  std::uint32_t parent;
  std::uint8_t depth;
  std::uint32_t files = 0;
  std::vector<std::uint32_t> children;
};

Totals MakeSource(int rootFd, Rng& rng, double scale) {
  const auto folderCount = static_cast<std::uint32_t>(std::max(12.0, std::round(60000.0 * scale)));
  const auto fileCount = static_cast<std::uint64_t>(std::max(12.0, std::round(1000000.0 * scale)));

  // Share of the folders at each depth (index 1..12); depth 0 is the root.
  constexpr int kMaxDepth = 12;
  const double depthWeight[kMaxDepth + 1] = {0,     0.0004, 0.004, 0.03,  0.10,  0.18, 0.20,
                                             0.175, 0.13,   0.085, 0.050, 0.030, 0.0156};
  std::uint32_t perDepth[kMaxDepth + 1] = {};
  {
    double total = 0;
    for (int d = 1; d <= kMaxDepth; ++d) total += depthWeight[d];
    std::uint32_t assigned = 0;
    for (int d = 1; d <= kMaxDepth; ++d) {
      perDepth[d] = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(folderCount * depthWeight[d] / total));
      assigned += perDepth[d];
    }
    // Put the rounding remainder on the most common depth.
    if (assigned < folderCount) perDepth[6] += folderCount - assigned;
  }

  // Plan the folders level by level. A parent is picked either uniformly
  // from the level above or in proportion to the children it already has,
  // which gives a few folders many subfolders and most folders few or none.
  std::vector<Folder> folders;
  folders.reserve(folderCount + 1);
  folders.push_back(Folder{0, 0, 0, {}});
  std::vector<std::uint32_t> previous{0};
  for (int d = 1; d <= kMaxDepth; ++d) {
    std::vector<std::uint32_t> level;
    std::vector<std::uint32_t> byChildren;  // one entry per child: parent id
    level.reserve(perDepth[d]);
    byChildren.reserve(perDepth[d]);
    for (std::uint32_t i = 0; i < perDepth[d]; ++i) {
      std::uint32_t parent;
      if (byChildren.empty() || rng.Chance(0.55))
        parent = previous[rng.Below(previous.size())];
      else
        parent = byChildren[rng.Below(byChildren.size())];
      const auto id = static_cast<std::uint32_t>(folders.size());
      folders.push_back(Folder{parent, static_cast<std::uint8_t>(d), 0, {}});
      folders[parent].children.push_back(id);
      byChildren.push_back(parent);
      level.push_back(id);
    }
    previous = std::move(level);
  }

  // Pick the empty folders (about 0.2%, leaves only), then spread the files:
  // every other leaf gets one, the rest go by a heavy-tailed weight, with a
  // few folders made much bigger than the rest.
  std::vector<double> weight(folders.size(), 0.0);
  std::vector<bool> empty(folders.size(), false);
  std::uint64_t leftover = fileCount;
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (folders[i].children.empty() && rng.Chance(0.002)) {
      empty[i] = true;
      continue;
    }
    weight[i] = rng.LogNormal(1.0, 1.3);
    if (folders[i].children.empty() && leftover > 0) {
      folders[i].files = 1;
      --leftover;
    }
  }
  const std::size_t bigCount = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(12 * scale)));
  for (std::size_t k = 0; k < bigCount; ++k) {
    const std::size_t i = 1 + rng.Below(folders.size() - 1);
    const auto n = std::min<std::uint64_t>(leftover, static_cast<std::uint64_t>(
                                                         std::round(static_cast<double>(rng.Between(2000, 10000)) * scale)));
    if (empty[i]) continue;
    folders[i].files += static_cast<std::uint32_t>(n);
    leftover -= n;
  }
  double weightSum = 0;
  for (double w : weight) weightSum += w;
  std::uint64_t spread = 0;
  const std::uint64_t toSpread = leftover;
  for (std::size_t i = 1; i < folders.size(); ++i) {
    const auto n = static_cast<std::uint64_t>(static_cast<double>(toSpread) * weight[i] / weightSum);
    folders[i].files += static_cast<std::uint32_t>(n);
    spread += n;
  }
  // Rounding remainder: one more file each to folders picked at random.
  for (std::uint64_t r = spread; r < toSpread;) {
    std::size_t i = 1 + rng.Below(folders.size() - 1);
    if (empty[i]) continue;
    ++folders[i].files;
    ++r;
  }

  // Create everything depth first; descriptors stay open only along the
  // current path (at most 13 deep).
  Totals totals;
  struct Frame {
    std::uint32_t id;
    int fd;
    std::size_t nextChild;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{0, rootFd, 0});
  for (std::uint32_t f = 0; f < folders[0].files; ++f) MakeFile(rootFd, FileName(rng), SourceFileSize(rng), rng, totals);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Folder& folder = folders[top.id];
    if (top.nextChild == folder.children.size()) {
      if (top.fd != rootFd) ::close(top.fd);
      stack.pop_back();
      continue;
    }
    const std::uint32_t childId = folder.children[top.nextChild++];
    const int fd = MakeFolder(top.fd, FolderName(rng), rng, totals);
    for (std::uint32_t f = 0; f < folders[childId].files; ++f) MakeFile(fd, FileName(rng), SourceFileSize(rng), rng, totals);
    stack.push_back(Frame{childId, fd, 0});
  }
  return totals;
}

// ------------------------------------------------------------------ wide --

Totals MakeWide(int rootFd, Rng& rng, double scale) {
  const auto count = static_cast<std::uint64_t>(std::max(1.0, std::round(200000.0 * scale)));
  Totals totals;
  for (std::uint64_t i = 0; i < count; ++i) MakeFile(rootFd, FileName(rng), WideFileSize(rng), rng, totals);
  return totals;
}

// ------------------------------------------------------------------ deep --

Totals MakeDeep(int rootFd, Rng& rng, std::uint64_t depth) {
  Totals totals;
  int fd = rootFd;
  for (std::uint64_t d = 0; d < depth; ++d) {
    const int child = MakeFolder(fd, FolderName(rng), rng, totals);
    if (fd != rootFd) ::close(fd);
    fd = child;
    MakeFile(fd, FileName(rng), static_cast<std::uint64_t>(rng.Between(1, 4096)), rng, totals);
  }
  if (fd != rootFd) ::close(fd);
  return totals;
}

// ------------------------------------------------------------------ main --

[[noreturn]] void Usage(int code) {
  std::fprintf(code == 0 ? stdout : stderr,
               "usage: kelvast_gentree {source|wide|deep} DIR [--seed N] [--scale F] [--depth N]\n"
               "  source  ~1,000,000 files in ~60,000 folders (times --scale)\n"
               "  wide    one folder of 200,000 files (times --scale)\n"
               "  deep    a chain of --depth folders (default 3000, not scaled), one file in each\n"
               "DIR is created if missing and must be empty. Files are sparse.\n");
  std::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind;
  std::string dir;
  std::uint64_t seed = 1;
  double scale = 1.0;
  std::uint64_t depth = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(2);
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") Usage(0);
    else if (arg == "--seed") seed = std::strtoull(value(), nullptr, 10);
    else if (arg == "--scale") scale = std::strtod(value(), nullptr);
    else if (arg == "--depth") depth = std::strtoull(value(), nullptr, 10);
    else if (!arg.empty() && arg[0] == '-') Usage(2);
    else if (kind.empty()) kind = arg;
    else if (dir.empty()) dir = arg;
    else Usage(2);
  }
  if (dir.empty() || !(kind == "source" || kind == "wide" || kind == "deep") || !(scale > 0) || depth == 0) Usage(2);

  const int rootFd = OpenRoot(dir);
  // Each kind has its own stream, so that `--seed 1` gives unrelated trees.
  Rng rng(seed * 0x100000001B3ULL + (kind == "source" ? 1 : kind == "wide" ? 2 : 3));
  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  if (kind == "source") totals = MakeSource(rootFd, rng, scale);
  else if (kind == "wide") totals = MakeWide(rootFd, rng, scale);
  else totals = MakeDeep(rootFd, rng, depth);
  ::close(rootFd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("%s: %llu entries (%llu folders, %llu files), %llu bytes apparent, %.2f s\n", kind.c_str(),
              static_cast<unsigned long long>(totals.folders + totals.files),
              static_cast<unsigned long long>(totals.folders), static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.bytes), seconds);
  return 0;
}
