#include <unistd.h>

#include <QAction>
#include <QTimer>
#include <QtGlobal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mainform/Application.h"
#include "app/CommandLine.h"
#include "mainform/ListingMenu.h"
#include "mainform/MainForm.h"
#include "app/Paths.h"
#include "analysis/NcduImport.h"

namespace {

// Qt's messages while the application connects to the window system are
// held back: when it cannot connect, one line says so instead of Qt's
// several and an abort. Once connected, they are passed on.
struct THeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::vector<THeldMessage> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("kelvast: no display could be opened; --report and --json work without one\n", stderr);
        ::_exit(1);
    }
    heldMessages.push_back({type, context.file, context.line, context.function, context.category, text});
}

void passHeldMessagesOn(QtMessageHandler handler)
{
    qInstallMessageHandler(handler);
    for (const THeldMessage& held : heldMessages)
        qt_message_output(held.type, QMessageLogContext(held.file, held.line, held.function, held.category),
                          held.text);
    heldMessages.clear();
}

}  // namespace

// The window, started by kelvast with its own arguments.
int main(int argc, char** argv)
{
    kelvast::ShareMallocArenas();
    kelvast::TCommandLine line;
    try {
#ifdef _WIN32
        line = kelvast::ParseCommandLine(kelvast::WithoutQtOptions(kelvast::ProgramArguments()));
#else
        line = kelvast::ParseCommandLine(kelvast::WithoutQtOptions({argv + 1, argv + argc}));
#endif
    } catch (const kelvast::TUsageError& error) {
        return kelvast::ReportUsageError(error);
    }
    if (line.mode != kelvast::TCommandLine::Mode::Window)
        return kelvast::ReportUsageError({"the window takes a folder only"});
    // As if picked, an absolute path; but the folder the kernel finds, so the
    // window analyses what --report analyses.
    std::string folder;
    if (!line.folder.empty()) {
        std::string working;  // Windows' own reading takes the working folder itself
#ifndef _WIN32
        if (line.folder[0] != '/') {
            std::error_code error;
            working = std::filesystem::current_path(error);
            if (error) {
                std::fprintf(stderr, "kelvast: cannot find the working folder: %s\n", error.message().c_str());
                return 1;
            }
        }
#endif
        folder = kelvast::AbsolutePath(line.folder, working);
    }
    const QtMessageHandler qtHandler = qInstallMessageHandler(holdMessage);
    kelvast::TApplication app(argc, argv);
    passHeldMessagesOn(qtHandler);
    kelvast::TMainForm form;
    form.listingMenu()->SetOptions(line.listing);
    form.sizesInUnitsAction()->setChecked(line.humanReadable);
    form.shareOfParentAction()->setChecked(line.share);
    form.readOnlyAction()->setChecked(line.readOnly);
    form.followChangesAction()->setChecked(line.follow);
    form.setScanImporter([](kelvast::TNodeStore& tree, const std::string& file,
                            const kelvast::TListingOptions& options, kelvast::TScanObserver& observer) {
        kelvast::ImportNcdu(tree, file, options, nullptr, &observer);
    });
    form.show();
    if (!line.importFile.empty()) {
        const std::string file = line.importFile;
        QTimer::singleShot(0, &form, [&form, file] { kelvast::RunHandler([&form, file] { form.importScan(file); }); });
    } else if (!folder.empty())
        QTimer::singleShot(0, &form, [&form, folder] { form.analyzeFolder(folder); });
    return app.exec();
}
