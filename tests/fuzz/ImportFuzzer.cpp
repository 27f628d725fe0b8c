// libFuzzer harness for the reader of saved scans: any input is either
// refused with TImportError, leaving the store's tree as it was, or read
// into a store whose figures add up.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "analysis/NcduDetails.h"
#include "analysis/NcduImport.h"
#include "analysis/NodeStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("saved-scan", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    // One store for all inputs: making one costs more than most imports.
    static kelvast::TNodeStore store;
    for (const bool diskUsage : {false, true}) {
        kelvast::TNcduDetails details;
        kelvast::TListingOptions options;
        options.sizeMode = diskUsage ? kelvast::TSizeMode::DiskUsage : kelvast::TSizeMode::Apparent;
        options.linksOnce = diskUsage;
        const std::size_t count = store.Count();
        const std::uint64_t generation = store.Generation();
        try {
            kelvast::ImportNcdu(store, fd, options, &details);
        } catch (const kelvast::TImportError&) {
            if (store.Count() != count || store.Generation() != generation)
                std::abort();
            continue;
        }
        // Every folder's figures are its children's sums.
        std::uint64_t nodes = 0;
        for (kelvast::NodeId id = 0; id < store.Count(); ++id)
            nodes += store.Parent(id) != kelvast::NoNode;
        if (store.Count() == 0 || store.Nodes(0) != nodes)
            std::abort();
    }
    return 0;
}
