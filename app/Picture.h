#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/NodeStore.h"
#include "analysis/Treemap.h"

namespace kelvast {

enum class TPictureKind { Treemap, Rings };
// --colour-by: the window's colourings that need no comparison.
enum class TPictureColouring { FileType, Depth };

struct TPictureOptions {
    TPictureColouring colouring = TPictureColouring::FileType;
    TTreemapWeight weight = TTreemapWeight::Bytes;  // the treemap's areas
};

// The treemap or the rings of `node`, width x height pixels of 0xffRRGGBB,
// drawn by the engine's layouts with the window's colours, on white where
// nothing is drawn.
std::vector<std::uint32_t> DrawPicture(const TNodeStore& store, NodeId node, TPictureKind kind, int width,
                                       int height, const TPictureOptions& options = {});

// Writes the pixels as a PNG file (8-bit RGB); false, with errno set where
// the system said why, when the output failed.
bool WritePng(std::FILE* out, const std::vector<std::uint32_t>& pixels, int width, int height);

}  // namespace kelvast
