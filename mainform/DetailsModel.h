#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/Details.h"
#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"
#include "mainform/CaptionKeys.h"
#include "mainform/RowText.h"
#include "mainform/ScanComparison.h"

namespace kelvast {

// A "Share of Parent" cell's part of the shown node's Bytes, 0 to 1.
inline constexpr int ShareRole = Qt::UserRole + 1;
inline constexpr int ShareColumn = 5;

// What the shown tree's Bytes count, as its analysis or reading counted them.
struct TBytesCounting {
    TSizeMode sizeMode = TSizeMode::Apparent;
    bool linksOnce = false;
};

// The rows of the details list, as the engine makes and orders them, each
// with the caption it shows. A row shows the figures it was made with until
// the next fill; their texts are formatted when the view asks for them.
class TDetailsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    TDetailsModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                  QObject* parent = nullptr);

    // Replaces all rows, ordered by `order` (stable; null keeps the order),
    // with their changes since a saved scan by TDetailRow::Index, if any.
    void SetRows(std::vector<TDetailRow> rows, const TRowCompare& order, std::vector<TChangeRow> changes = {});
    void Clear();
    // Re-orders the rows as they stand, stably.
    void Sort(const TRowCompare& order);
    // The same as Sort by `collator` over Caption(), by the captions' sort
    // keys where there are keys for the collator (made at the first such sort
    // of a fill, kept until the next), else by the collator, each caption's
    // text held beside its row.
    void SortByCaption(const QCollator& collator);
    const std::vector<TDetailRow>& Rows() const { return rows_; }
    // What the row shows as its name: its record's name, or the user's edit.
    const QString& Caption(const TDetailRow& row) const { return captions_[row.Index]; }
    // Figures are shown with the separators read at the last fill.
    void SetSeparators(const QString& thousands, const QString& decimal);
    // Bytes with units (the exact figure as the cell's tooltip); the order stays.
    void SetSizesInUnits(bool on);
    // The column "Share of Parent" after the five.
    void SetShareShown(bool on);
    // The column "Modified" after those, before "Change".
    void SetModifiedShown(bool on);
    int ModifiedColumn() const { return modifiedShown_ ? static_cast<int>(ColumnCaptions.size()) + (shareShown_ ? 1 : 0) : -1; }
    // The column "Change" after all others; hiding it drops the changes.
    void SetChangeShown(bool on);
    // What the changes are since, named in the rows' tooltips.
    void SetChangeSince(std::string_view since) { changeSince_ = since; }
    int ChangeColumn() const { return changeShown_ ? columnCount() - 1 : -1; }
    // Said in the Bytes header's tooltip; nothing while no tree was made.
    void SetBytesCounting(std::optional<TBytesCounting> counting);
    // Gives the rows shown other changes, then re-orders them by `order`.
    void SetChanges(std::vector<TChangeRow> changes, const TRowCompare& order);
    // The row's change since the saved scan; null when there is none.
    const TChangeRow* ChangeOf(const TDetailRow& row) const
    {
        return row.Index < changes_.size() ? &changes_[row.Index] : nullptr;
    }

    // The colour of a row's Bytes where it is not the text's (invalid for
    // that); BytesColourChanged paints the column again.
    void SetBytesColour(std::function<QVariant(NodeId)> colour) { bytesColour_ = std::move(colour); }
    void BytesColourChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Re-orders rows_ by `sortRows`, persistent indexes following their rows.
    void reorder(const std::function<void()>& sortRows);

    const TNodeStore& store_;
    QIcon folderIcon_;
    QIcon fileIcon_;
    std::vector<TDetailRow> rows_;
    std::vector<QString> captions_;  // by TDetailRow::Index
    std::unique_ptr<TCaptionKeys> captionKeys_;  // of captions_, made when sorting by them
    std::vector<TChangeRow> changes_;  // by TDetailRow::Index, while the column shows
    std::string thousands_;
    std::string decimal_ = ".";
    std::uint64_t shownBytes_ = 0;  // of the row "."
    std::optional<TBytesCounting> bytesCounting_;
    bool sizesInUnits_ = false;
    bool shareShown_ = false;
    bool modifiedShown_ = false;
    bool changeShown_ = false;
    std::string_view changeSince_ = SinceSavedScan;
    std::function<QVariant(NodeId)> bytesColour_;
};

}  // namespace kelvast
