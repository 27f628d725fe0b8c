#pragma once

// What the treemap's and the rings' window tests share: the pane opened
// from the View menu, a colouring chosen, a saved scan to compare with, the
// hue of what is drawn, and the redraws while a scan runs.

#include <QAction>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "mainform/MainForm.h"
#include "mainform/PictureView.h"
#include "mainform/RingsView.h"
#include "mainform/TreemapView.h"

namespace kelvast::test {

// Checks `item` of View and waits until `view` is shown below the list.
void openPicture(QAction* item, QWidget* view);
inline void openTreemap(TMainForm& f)
{
    openPicture(f.treemapAction(), f.treemapView());
}
inline void openRings(TMainForm& f)
{
    openPicture(f.ringsAction(), f.ringsView());
}

// Triggers the colouring item named `item` ("ColourByDepth1"), which must be
// enabled, and checks that it is then checked.
void chooseColouring(TMainForm& f, const char* item);

// Compares the window's tree with a saved scan whose export is `json`, read
// as the window reads one.
void compareWithSavedScan(TMainForm& f, const char* json);

// The colour of red, green and blue amounts is `rgb` a little lighter or
// darker: each channel's share of the sum within 0.03 of `rgb`'s.
void checkHueOf(double red, double green, double blue, std::uint32_t rgb, const char* what);

// Analyses the wide tree with `view` shown: the first progress point draws
// what the scan found until then (`drawn()`, the layout's tiles or segments,
// more than one), and the picture ends showing the root.
void checkRedrawsDuringAScan(TMainForm& f, TPictureView* view, const std::function<std::size_t()>& drawn);

}  // namespace kelvast::test
