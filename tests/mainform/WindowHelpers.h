#pragma once

// Helpers that let a test take part in the window's own event handling:
// answering modal message boxes, acting at a scan's progress points, and
// catching the web pages the window asks the desktop to open.

#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <cstdlib>
#include <functional>

namespace kelvast::test {

// The tooltip a view shows for the cell at `at`, or "" for none.
inline QString toolTipAt(QAbstractItemView* view, QPoint at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(a tooltip that did not go)");
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Run as root, hands the tree at `root` to nobody (65534) and becomes that
// user for the rest of the process, so that a folder of mode 0000 stops the
// window as it stops a user; the tree's new owner removes it at the end.
// `skip` says why the test cannot run here; a failure fails the test.
inline void becomeNobodyOwning(const QByteArray& root, QString& skip)
{
    if (::geteuid() != 0)
        return;
    QCOMPARE(std::system(("chown -R 65534:65534 '" + root + "'").constData()), 0);
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    for (QByteArray up = root; up.lastIndexOf('/') > 0;) {
        up.truncate(up.lastIndexOf('/'));
        struct stat st {};
        if (::stat(up.constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            skip = QStringLiteral("nobody may not reach the temporary folder");
            return;
        }
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        skip = QStringLiteral("could not become an unprivileged user");
}

// What a modal message box showed before it was answered.
struct TSeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

// While it lives, answers every application-modal message box with OK as
// soon as it is up, noting what it showed. It looks every few milliseconds
// from a timer, which the box's own event loop runs.
class TModalCloser final : public QObject {
    Q_OBJECT
public:
    TModalCloser()
    {
        connect(&timer_, &QTimer::timeout, this, &TModalCloser::answer);
        timer_.start(5);
    }

    QList<TSeenBox> seen;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        TSeenBox s{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* b : box->buttons())
            s.buttons.push_back(box->standardButton(b));
        seen.push_back(s);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer timer_;
};

// Runs a step inside the event handling of a scan's progress point. The scan
// runs synchronously inside the command that started it and handles events
// only at its progress points, so a call posted before the command is
// delivered at the first progress point. A call posted while events are
// being handled waits for the next handling, so Again() from inside a step
// reaches the next progress point. Destroying the hook drops a pending call.
class TProgressHook final : public QObject {
    Q_OBJECT
public:
    void Arm(std::function<void()> step)
    {
        step_ = std::move(step);
        Again();
    }
    void Again()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++calls_;
                step_();
            },
            Qt::QueuedConnection);
    }
    int Calls() const { return calls_; }

private:
    std::function<void()> step_;
    int calls_ = 0;
};

// Takes the place of the desktop's browser for https addresses while it lives.
class TUrlCatcher final : public QObject {
    Q_OBJECT
public:
    TUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~TUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace kelvast::test
