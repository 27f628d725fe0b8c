#pragma once

// Real folder trees that are unkind to a disk-usage scanner: links in every
// direction, FIFOs, sockets, device nodes, names made of awkward bytes, and
// chains of folders deeper than any path the system accepts. Everything is
// made relative to open descriptors where depth demands it, and removed with
// everything in it (whatever its depth and permissions) when the tree ends.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "TempTree.h"

namespace kelvast::hostile {

using test::Fail;
using test::RemoveTree;
using test::RunProgram;
using test::TFd;

// The names that break careless code: bytes that are not UTF-8, control
// characters, format directives, glob and option look-alikes, the longest
// name the system allows.
inline std::vector<std::string> AwkwardNames()
{
    return {
        "\xff\xfe",
        "bad\xc3(utf8",
        "new\nline",
        "tab\there",
        "ctrl\x01\x1b[31mred",
        std::string(255, 'n'),
        "-rf",
        "--help",
        "-",
        "%s%s%s%s",
        "%n%n%n",
        "%d%x%p",
        "a%s%n%d",
        "*.*",
        "[a-z]?",
        "back\\slash",
        "\"quoted'",
        " leading space",
        "trailing space ",
        "...",
        "..hidden",
        ".hidden",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "{\"json\":[1,2]}",
        "<b>&amp;<i>",
    };
}

class THostileTree : public test::TBasicTempTree<THostileTree> {
public:
    THostileTree() : TBasicTempTree("kelvast-hostile-")
    {
        // Reachable by an unprivileged user too.
        ::chmod(Root().c_str(), 0755);
    }

    // A Unix socket bound to the path; the socket itself is closed again,
    // the file stays.
    THostileTree& Socket(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            Fail("socket", path);
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            Fail("bind", path);
        return *this;
    }

    // A character device like /dev/null (1, 3). False where the system
    // does not let this process make device nodes.
    bool Device(std::string_view relative)
    {
        makeParents(relative);
        const std::string path = Path(relative);
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            return true;
        if (errno == EPERM || errno == EACCES || errno == EROFS)
            return false;
        Fail("mknod", path);
    }

    // `depth` nested folders named `segment` below `relative`, each holding
    // one file `fileName` of `fileSize` bytes. Made relative to the open
    // parent at every step, so the paths may run far past PATH_MAX. Returns
    // the full path of the deepest file.
    std::string DeepChain(std::string_view relative, int depth, const std::string& segment,
                          const std::string& fileName, std::size_t fileSize)
    {
        if (!relative.empty())
            Folder(relative);
        std::string path = Path(relative);
        TFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0)
            Fail("open", path);
        for (int i = 0; i < depth; ++i) {
            if (::mkdirat(fd.Get(), segment.c_str(), 0755) != 0)
                Fail("mkdirat", segment);
            fd = TFd(::openat(fd.Get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.Get() < 0)
                Fail("openat", segment);
            path += "/" + segment;
            TFd file(::openat(fd.Get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (file.Get() < 0)
                Fail("openat", fileName);
            WriteBytes(file.Get(), fileSize, fileName);
        }
        return path + "/" + fileName;
    }

    // `count` empty files in one folder, named by `name(i)`, made with one
    // openat and close each.
    template <class NameOf>
    THostileTree& ManyFiles(std::string_view relative, std::size_t count, NameOf name)
    {
        Folder(relative);
        TFd fd(::open(Path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0)
            Fail("open", Path(relative));
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = name(i);
            const int f = ::openat(fd.Get(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (f < 0)
                Fail("openat", n);
            ::close(f);
        }
        return *this;
    }

    // Under `relative`: every awkward name as a file (of 1, 2, 3, ... bytes)
    // and, with a "d" in front, as a folder holding a file "inside".
    THostileTree& AwkwardEntries(std::string_view relative)
    {
        Folder(relative);
        const std::vector<std::string> names = AwkwardNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            File(std::string(relative) + "/" + names[i], i + 1);
            // 255 bytes is the limit; the folder variant of the longest name
            // drops a byte to make room for the "d".
            std::string folder = "d" + names[i];
            if (folder.size() > 255)
                folder.resize(255);
            File(std::string(relative) + "/" + folder + "/inside", 3);
        }
        return *this;
    }

    // Under `relative`: links that lead nowhere, to other links, in a loop,
    // to the system's root, to their own folder and to its ancestors.
    THostileTree& HostileLinks(std::string_view relative)
    {
        const std::string r(relative);
        File(r + "/target", 11);
        Link(r + "/dangling", "does/not/exist");
        Link(r + "/to-target", "target");
        Link(r + "/to-link", "to-target");
        Link(r + "/to-link-to-link", "to-link");
        Link(r + "/loop-a", "loop-b");
        Link(r + "/loop-b", "loop-a");
        Link(r + "/to-root", "/");
        Link(r + "/to-proc", "/proc");
        Link(r + "/to-self", ".");
        Link(r + "/to-parent", "..");
        Link(r + "/to-grandparent", "../..");
        Link(r + "/to-tree-root", Root());
        Link(r + "/" + std::string(255, 'L'), std::string(1000, 'x'));
        Folder(r + "/sub");
        Link(r + "/sub/up", "..");
        Link(r + "/sub/up-up", "../..");
        return *this;
    }

    // Under `relative`: a FIFO, a socket and, where allowed, a device node.
    // Returns the names made.
    std::vector<std::string> SpecialEntries(std::string_view relative)
    {
        const std::string r(relative);
        Folder(r);
        std::vector<std::string> made;
        Fifo(r + "/fifo");
        made.push_back("fifo");
        Socket(r + "/sock");
        made.push_back("sock");
        if (Device(r + "/null-device"))
            made.push_back("null-device");
        return made;
    }

};

}  // namespace kelvast::hostile
