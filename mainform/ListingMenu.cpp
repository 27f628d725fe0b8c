/*
 * Adds the listing's check items to a menu; Options reads their checked state into TListingOptions
 * and SetOptions sets them back. Exclude patterns are kept as byte strings in patterns_ and are
 * added to the options only while the Exclude Patterns item is checked. Editing goes through
 * editor_, a multi-line input dialog unless a test or caller replaces it. setPatterns drops empty
 * lines, then enables and checks the exclude item exactly when patterns remain.
 */
#include "mainform/ListingMenu.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <string>

namespace kelvast {

namespace {

// The object name lets each item be found by name.
QAction* addCheckItem(QMenu* menu, const QString& caption, const char* name)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    return action;
}

}  // namespace

TListingMenu::TListingMenu(QMenu* menu, QWidget* dialogParent) : QObject(menu)
{
    diskUsage_ = addCheckItem(menu, tr("Count &Disk Usage"), "DiskUsage1");
    diskUsage_->setToolTip(tr("Count the blocks each file and folder occupies on disk, as du does"));
    linksOnce_ = addCheckItem(menu, tr("Count Hard &Links Once"), "LinksOnce1");
    oneFileSystem_ = addCheckItem(menu, tr("Stay on One &File System"), "OneFileSystem1");
    excludeKernfs_ = addCheckItem(menu, tr("Skip Ker&nel File Systems"), "ExcludeKernfs1");
    excludePatterns_ = addCheckItem(menu, tr("&Exclude Patterns"), "ExcludePatterns1");
    // Disabled until there are patterns; setPatterns enables it.
    excludePatterns_->setEnabled(false);
    editPatterns_ = menu->addAction(tr("Edit Exclude &Patterns..."));
    editPatterns_->setObjectName(QStringLiteral("EditExcludePatterns1"));
    connect(editPatterns_, &QAction::triggered, this, &TListingMenu::editPatterns);
    // Cancel gives nullopt; otherwise each line of the text becomes one pattern.
    editor_ = [dialogParent](const QStringList& patterns) -> std::optional<QStringList> {
        bool ok = false;
        const QString text = QInputDialog::getMultiLineText(
            dialogParent, tr("Exclude Patterns"),
            tr("Leave out entries whose name matches one of these shell patterns, one per line;\n"
               "a pattern with a '/' matches the path below the analysed folder:"),
            patterns.join(QLatin1Char('\n')), &ok);
        if (!ok)
            return std::nullopt;
        return text.split(QLatin1Char('\n'));
    };
}

TListingOptions TListingMenu::Options() const
{
    TListingOptions options;
    options.sizeMode = diskUsage_->isChecked() ? TSizeMode::DiskUsage : TSizeMode::Apparent;
    options.linksOnce = linksOnce_->isChecked();
    options.oneFileSystem = oneFileSystem_->isChecked();
    options.excludeKernelFileSystems = excludeKernfs_->isChecked();
    // When unchecked, the patterns are kept but not applied.
    if (excludePatterns_->isChecked())
        for (const std::string& pattern : patterns_)
            options.exclusions.Add(pattern);
    return options;
}

void TListingMenu::SetOptions(const TListingOptions& options)
{
    diskUsage_->setChecked(options.sizeMode == TSizeMode::DiskUsage);
    linksOnce_->setChecked(options.linksOnce);
    oneFileSystem_->setChecked(options.oneFileSystem);
    excludeKernfs_->setChecked(options.excludeKernelFileSystems);
    setPatterns(options.exclusions.Patterns());
}

QStringList TListingMenu::patterns() const
{
    QStringList shown;
    for (const std::string& pattern : patterns_)
        shown << QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    return shown;
}

void TListingMenu::editPatterns()
{
    const std::optional<QStringList> edited = editor_(patterns());
    if (!edited)
        return;
    std::vector<std::string> patterns;
    for (QString pattern : *edited) {
        // Lines pasted with Windows line ends keep a trailing '\r', which is cut off here.
        if (pattern.endsWith(QLatin1Char('\r')))
            pattern.chop(1);
        // The shown text is turned back into UTF-8 bytes for storage.
        const QByteArray bytes = pattern.toUtf8();
        patterns.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    setPatterns(std::move(patterns));
}

// Empty lines are no patterns. Patterns just set are meant to be used.
void TListingMenu::setPatterns(std::vector<std::string> patterns)
{
    // For example, "a\n\nb" splits into "a", "" and "b", and only "a" and "b" are kept.
    std::erase_if(patterns, [](const std::string& p) { return p.empty(); });
    patterns_ = std::move(patterns);
    excludePatterns_->setEnabled(!patterns_.empty());
    excludePatterns_->setChecked(!patterns_.empty());
    // The tooltip shows every pattern on one line, with two spaces between them.
    excludePatterns_->setToolTip(this->patterns().join(QStringLiteral("  ")));
}

}  // namespace kelvast
