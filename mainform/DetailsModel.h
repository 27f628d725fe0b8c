#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <functional>
#include <vector>

#include "NodeStore.h"

namespace kelvast {

// The rows of the details list: a caption and the node it shows. Figure
// texts are formatted when the view asks for them.
class TDetailsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString caption;
        NodeId node;
    };
    using Compare = std::function<int(const Row&, const Row&)>;

    TDetailsModel(const TNodeStore& store, const QIcon& folderIcon, const QIcon& fileIcon,
                  QObject* parent = nullptr);

    // Replaces all rows, ordered by `compare` (stable; none keeps the order).
    void SetRows(std::vector<Row> rows, const Compare& compare);
    void Clear();
    void Sort(const Compare& compare);
    const std::vector<Row>& Rows() const { return rows_; }
    // Figures are shown with the separators read at the last fill.
    void SetSeparators(const QString& thousands, const QString& decimal);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TNodeStore& store_;
    QIcon folderIcon_;
    QIcon fileIcon_;
    std::vector<Row> rows_;
    std::string thousands_;
    std::string decimal_ = ".";
};

}  // namespace kelvast
