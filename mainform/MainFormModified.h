#pragma once

#include <functional>

class QAction;
class QMenu;

namespace kelvast {

class TDetailsModel;

// View > Modified: the details list's column of modification times (a
// folder's newest), off until checked.
class TModifiedColumn final {
public:
    // `columnsChanged` runs once the column came or went: the window sizes
    // it and puts its sort indicator where its sorted column now is.
    TModifiedColumn(TDetailsModel& listModel, std::function<void()> columnsChanged);

    void AddItem(QMenu* view);
    QAction* Action() const { return Modified1; }

private:
    void setShown(bool on);

    TDetailsModel& listModel_;
    std::function<void()> columnsChanged_;
    QAction* Modified1 = nullptr;
};

}  // namespace kelvast
