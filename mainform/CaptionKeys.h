#pragma once

#include <QCollator>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvast {

// Sort keys of a list's captions under a collator. A key's first 8 bytes
// (Prefix) order two captions as the collator does wherever they differ;
// where they are the same, Compare gives the collator's order. Sorting by
// the prefixes reads 8 bytes beside each row, not two captions' texts in the
// collator.
class TCaptionKeys {
public:
    virtual ~TCaptionKeys() = default;
    // The first 8 bytes of caption `index`'s key, big-endian, the rest zeros.
    std::uint64_t Prefix(std::uint32_t index) const { return prefixes_[index]; }
    // Less than, equal to or greater than 0 as collator.compare of the two captions.
    virtual int Compare(std::uint32_t a, std::uint32_t b) const = 0;
    // Whether these keys order as `collator` does.
    bool OrderAs(const QCollator& collator) const;

protected:
    TCaptionKeys(const QCollator& collator, std::size_t captions) : collator_(collator), prefixes_(captions) {}
    const QCollator collator_;
    std::vector<std::uint64_t> prefixes_;  // by caption index
};

// The order of a list's rows by their captions' keys, ties in the order they
// stand: given each row's caption index as the rows stand, where each row of
// the sorted list stands now.
std::vector<std::uint32_t> SortedByKeys(const TCaptionKeys& keys, const std::vector<std::uint32_t>& captionIndexes);

// The keys of `captions` (by index) under `collator`, or null where this
// build has none for it (then the collator compares the captions). Keys may
// read `captions`, which must stay as they are while the keys are used. For
// many captions the keys are made on several threads.
std::unique_ptr<TCaptionKeys> MakeCaptionKeys(const QCollator& collator, const std::vector<QString>& captions);

}  // namespace kelvast
