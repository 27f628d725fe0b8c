#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>

namespace kelvast {

// A name of at most this many bytes, its NUL included, is copied as one block
// of this size, without a call, as most names are short (bench/README.md).
// The block is read and written from a name's start whatever its length,
// so names are only ever copied between buffers that keep this many bytes
// to spare past their last name: the kernel's listing buffer, the
// listing's names and the store's, all TNameBuffers.
inline constexpr std::size_t ShortNameBlock = 16;

// Bytes for names, with ShortNameBlock more readable and writable past the
// capacity, so that any name inside can be copied in or out as a block.
class TNameBuffer {
public:
    TNameBuffer() = default;
    explicit TNameBuffer(std::size_t capacity)
        : bytes_(std::make_unique_for_overwrite<char[]>(capacity + ShortNameBlock)), capacity_(capacity)
    {
    }

    std::size_t Capacity() const { return capacity_; }
    char* At(std::size_t offset)
    {
        assert(offset <= capacity_);
        return bytes_.get() + offset;
    }
    const char* At(std::size_t offset) const
    {
        assert(offset <= capacity_);
        return bytes_.get() + offset;
    }

    // Copies the name of `size` bytes, its NUL included, at `from` in
    // `source` to `offset` here.
    void CopyName(std::size_t offset, const TNameBuffer& source, std::size_t from, std::size_t size)
    {
        assert(offset + size <= capacity_ && from + size <= source.capacity_);
        if (size <= ShortNameBlock)
            std::memcpy(At(offset), source.At(from), ShortNameBlock);
        else
            std::memcpy(At(offset), source.At(from), size);
    }

    // A buffer of at least `capacity` bytes holding the first `used` of these.
    void Grow(std::size_t capacity, std::size_t used)
    {
        TNameBuffer grown(capacity);
        if (used > 0)
            std::memcpy(grown.At(0), At(0), used);
        *this = std::move(grown);
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

}  // namespace kelvast
