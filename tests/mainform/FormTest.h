#pragma once

// What the window's test programs share. They drive the main window as a
// user drives it: menu commands, clicks and double-clicks in the tree and
// the list, header clicks, in-place edits, and all of these in the middle of
// a running analysis. Only the modal folder picker is replaced; the folders
// analysed are real temporary trees.

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QLabel>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mainform/Application.h"
#include "mainform/MainForm.h"
#include "analysis/FolderListing.h"
#include "analysis/NodeStore.h"
#include "TestTree.h"
#include "mainform/Views.h"
#include "WindowHelpers.h"

namespace kelvast::test {

using Tester = QAbstractItemModelTester;

// ---------------------------------------------------------------- trees

// The wide tree: a root with many folders of two files each. The scan lists
// the root first, so every folder is found at once, and reaches its first
// progress point (1000 processed records) after the root and 999 folders.
constexpr int WideFolders = 1500;
constexpr int WideFiles = 2;
constexpr std::size_t WideTotal = 1 + WideFolders + WideFolders * WideFiles;
constexpr std::size_t WideAtFirstPoint = 1 + WideFolders + 999 * WideFiles;
bool makeWide(TTestTree& t);

// root: big.bin (1234567, sparse), empty.txt, docs/{a.txt 1000, b.txt 2500}, emptydir/
bool makeBasic(TTestTree& t);
constexpr std::size_t BasicTotal = 7;

// Sizes that give each figure column its own order.
bool makeSizes(TTestTree& t);

// More folders under the root than the tree shows at once.
constexpr int NavFolders = 40;
bool makeNav(TTestTree& t);

// The tree a fresh analysis of `root` with `listing` makes, as StoreText
// writes it from the top: what the window's tree must equal.
std::string freshAnalysis(const QString& root, const TListingOptions& listing = {});

// Runs the shell script `script` with `folder` as its $1, the window left waiting.
bool runScript(const QString& folder, const QString& script);
// Hands the following window its events until every change so far is in its tree.
void drain(TMainForm& form);

// ---------------------------------------------------------------- what the window shows

inline const QString Ready = QStringLiteral("Ready.");
QString progressText(const QString& root, int processed, std::size_t found);

QString decode(std::string_view bytes);
QString pathOf(const TMainForm& f, NodeId n);
// The node at `relative` ("a/b") below the root; "" is the root.
NodeId nodeAt(const TNodeStore& s, const QString& relative);
QModelIndex treeIndex(TMainForm& f, const QString& relative);
QString cell(const TMainForm& f, int row, int column);
QStringList captions(const TMainForm& f);
int rowOf(const TMainForm& f, const QString& caption);
NodeId rowNode(const TMainForm& f, int row);
NodeId selectedTreeNode(TMainForm& f);
// The node's row lies in the tree's visible area, from top to bottom.
bool treeShowsInView(TMainForm& f, const QModelIndex& index);
// The figure a column sorts by, from the node's record.
double figure(const TNodeStore& s, NodeId n, int column);
QCollator systemCollator();

// ---------------------------------------------------------------- checks

// A check in a helper ends the test function that called it when it failed.
#define CHECK(call)                     \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

// The window orders names by QLocale::system() and formats figures with
// the C library's separator: the test locale must be found.
void checkTestLocale();

// The list shows `node`: the path box holds its path, the row "." stands for
// it, and each child has one row under its name.
void checkShows(const TMainForm& f, NodeId node);
#define CHECK_SHOWS(form, node) CHECK(checkShows(form, node))

// Rows ordered as a click on `column`'s header orders them.
void checkOrder(const TMainForm& f, int column);

// ---------------------------------------------------------------- input

// Following goes through inotify watches unless a test asks for the
// file-system mark: a mark hears the whole file system, and the changes of
// tests running beside could overflow its queue.
#define OPEN_FORM(form)                                          \
    TMainForm form;                                              \
    form.followChanges().SetFileSystemMarkForTesting(false);     \
    form.show();                                                 \
    QVERIFY(QTest::qWaitForWindowExposed(&form))

void analyze(TMainForm& f, const QString& folder);

void clickTreeAt(TMainForm& f, QPoint at);
// On the node's image and text; the column can be wider than the pane.
QPoint treePoint(TMainForm& f, const QModelIndex& index);
// On the button that expands or collapses the node, left of its image.
QPoint expandButton(TMainForm& f, const QModelIndex& index);
void clickTree(TMainForm& f, const QModelIndex& index);

void clickHeader(TMainForm& f, int column);
QPoint listPoint(TMainForm& f, int row);
void doubleClickListRow(TMainForm& f, int row);

// ---------------------------------------------------------------- the programs

// The locale the window is checked under, made at build time, and the
// offscreen platform, for a program run by hand as for one run by ctest.
void setUpProcess();

// The program's own application object, so that errors escaping handlers
// take the real report path.
#define KELVAST_FORM_TEST_MAIN(TestClass)             \
    int main(int argc, char** argv)                    \
    {                                                  \
        kelvast::test::setUpProcess();                 \
        kelvast::TApplication app(argc, argv);         \
        TestClass test;                                \
        return QTest::qExec(&test, argc, argv);        \
    }

}  // namespace kelvast::test
