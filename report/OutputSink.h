#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvast {

// Output to a stdio stream through a buffer of its own, written out a large
// piece at a time. The first failed write's errno is kept for Finish; what
// comes after it is still tried.
class TOutputSink {
public:
    explicit TOutputSink(std::FILE* out) : out_(out) { buffer_.reserve(Capacity); }
    TOutputSink(const TOutputSink&) = delete;
    TOutputSink& operator=(const TOutputSink&) = delete;

    void Put(std::string_view text)
    {
        if (text.size() >= Capacity / 2) {
            putLarge(text);
            return;
        }
        buffer_.append(text);
        if (buffer_.size() >= Capacity)
            flush();
    }
    // One character: the next Put of text writes out a full buffer.
    void Put(char c) { buffer_.push_back(c); }
    // A whole number in decimal digits, as JSON and the export write it.
    void PutNumber(std::uint64_t value)
    {
        char text[20];
        Put(std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text)));
    }

    bool Failed() const { return error_ != 0; }
    // Writes out what is held and flushes the stream; false, with errno
    // saying why, when any write failed.
    [[nodiscard]] bool Finish();

private:
    static constexpr std::size_t Capacity = std::size_t{1} << 16;
    void flush();
    void putLarge(std::string_view text);

    std::FILE* out_;
    std::string buffer_;
    int error_ = 0;  // errno of the first failed write
};

}  // namespace kelvast
