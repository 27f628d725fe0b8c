#include "report/OutputSink.h"

#include <cerrno>

namespace kelvast {

namespace {

// Why the write that just failed failed.
int writeError()
{
    return errno != 0 ? errno : EIO;
}

}  // namespace

bool TOutputSink::Finish()
{
    flush();
    if (error_ == 0 && std::fflush(out_) != 0)
        error_ = writeError();
    if (error_ == 0 && std::ferror(out_))
        error_ = EIO;  // failed before it was handed to us
    if (error_ != 0)
        errno = error_;
    return error_ == 0;
}

void TOutputSink::flush()
{
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size() && error_ == 0)
        error_ = writeError();
    buffer_.clear();
}

// Half a buffer or more goes out as it is, after what is held: copying it
// would only add work.
void TOutputSink::putLarge(std::string_view text)
{
    flush();
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() && error_ == 0)
        error_ = writeError();
}

}  // namespace kelvast
