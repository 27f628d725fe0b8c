#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <string_view>

#include "analysis/NodeStore.h"

// What the tree's and the list's rows say of a node besides its figures,
// shared by both models.
namespace kelvast {

// Lines about the row's change since a saved scan and about a folder not
// read whole (RowTipText), for every cell's tooltip.
inline constexpr int ChangeTipRole = Qt::UserRole + 2;

// A name or path as the window shows it: the system's bytes decoded (on
// Windows, the engine's UTF-8).
QString DecodeName(std::string_view bytes);
// A path the window was given as the engine takes it: the system's bytes.
QByteArray EncodeName(const QString& name);

// A modification time as the list's Modified column writes it: the
// locale's short date and time; "" for a time not known.
QString ModifiedTimeText(std::int64_t modified);

// Why a folder may hold more than it shows, for its tooltip ("" for a
// folder read whole, and a file): not read as the analysis stopped first,
// not readable, or not entered.
QString ReadStateText(const TNodeStore& store, NodeId node);
// What the tooltip of each cell of a node's row ends with: its change since
// the saved scan and its read state, a line each, either of them "".
QString RowTipText(const QString& change, const QString& readState);
// The disabled text colour for a node with a read state, else nothing.
QVariant GreyedWhenNotRead(const TNodeStore& store, NodeId node);

}  // namespace kelvast
