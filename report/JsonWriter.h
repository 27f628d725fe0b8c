#pragma once

#include <cstdio>
#include <span>

#include "analysis/NodeStore.h"
#include "report/OutputSink.h"

namespace kelvast {

// The whole tree as one JSON document. A name that is not valid UTF-8 is
// written with U+FFFD for each stray byte, plus its exact bytes in hex as
// "name_bytes". A further name of a hard-linked file whose bytes another
// record counts has "link_counted_elsewhere"; a folder not entered,
// "other_fs" or "kernfs". Returns false when writing failed, with errno
// saying why.
// Each entry of `unread` adds "error", the system's message for its error
// number (in English, whatever the locale), to the node it names; `unread`
// is sorted by node.
struct TUnreadEntry {
    NodeId node;
    int error;
};
// A JSON string of `s`, with U+FFFD for each byte that is not UTF-8.
void PutJsonString(TOutputSink& out, std::string_view s);
// `s`'s bytes in lowercase hexadecimal, as a JSON string.
void PutJsonHex(TOutputSink& out, std::string_view s);

[[nodiscard]] bool WriteJson(std::FILE* out, const TNodeStore& store, std::span<const TUnreadEntry> unread = {});

}  // namespace kelvast
