#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/NodeStore.h"

namespace kelvast {

enum class TPictureKind { Treemap, Rings };

// The treemap or the rings of `node`, width x height pixels of 0xffRRGGBB,
// drawn by the engine's layouts with the window's colours by file type, on
// white where nothing is drawn.
std::vector<std::uint32_t> DrawPicture(const TNodeStore& store, NodeId node, TPictureKind kind, int width,
                                       int height);

// Writes the pixels as a PNG file (8-bit RGB); false, with errno set where
// the system said why, when the output failed.
bool WritePng(std::FILE* out, const std::vector<std::uint32_t>& pixels, int width, int height);

}  // namespace kelvast
