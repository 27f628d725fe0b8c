#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace kelvast {

// Edit > Read-Only: while checked, no command changes anything on disk; the
// commands that would are removed from the menus. Off unless --read-only.
class TReadOnlyMode final : public QObject {
    Q_OBJECT
public:
    explicit TReadOnlyMode(QObject* parent = nullptr) : QObject(parent) {}

    void AddItem(QMenu* edit);
    QAction* Action() const { return readOnly_; }
    bool IsReadOnly() const;

Q_SIGNALS:
    void changed(bool readOnly);

private:
    QAction* readOnly_ = nullptr;
};

}  // namespace kelvast
