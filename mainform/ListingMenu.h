#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FolderListing.h"

class QAction;
class QMenu;
class QWidget;

namespace kelvast {

// The View menu's items for what an analysis counts and leaves out. They
// take effect at the next analysis; the command line sets their first state.
class TListingMenu final : public QObject {
    Q_OBJECT
public:
    // Adds the items to `menu`; dialogs open over `dialogParent`.
    TListingMenu(QMenu* menu, QWidget* dialogParent);

    TListingOptions Options() const;
    void SetOptions(const TListingOptions& options);

    QAction* diskUsageAction() const { return diskUsage_; }
    QAction* linksOnceAction() const { return linksOnce_; }
    QAction* oneFileSystemAction() const { return oneFileSystem_; }
    QAction* excludeKernelFileSystemsAction() const { return excludeKernfs_; }
    QAction* excludePatternsAction() const { return excludePatterns_; }
    QAction* editExcludePatternsAction() const { return editPatterns_; }
    // As shown; the patterns themselves are bytes, as given.
    QStringList patterns() const;

    // Replaces the modal editor of the patterns: given the patterns, it
    // returns the new ones, or nothing for cancel.
    using PatternEditor = std::function<std::optional<QStringList>(const QStringList&)>;
    void setPatternEditor(PatternEditor editor) { editor_ = std::move(editor); }

private:
    void editPatterns();
    void setPatterns(std::vector<std::string> patterns);

    QAction* diskUsage_;
    QAction* linksOnce_;
    QAction* oneFileSystem_;
    QAction* excludeKernfs_;
    QAction* excludePatterns_;
    QAction* editPatterns_;
    std::vector<std::string> patterns_;
    PatternEditor editor_;
};

}  // namespace kelvast
