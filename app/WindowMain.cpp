#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Application.h"
#include "CommandLine.h"
#include "MainForm.h"
#include "Paths.h"

// The window, started by kelvast with its own arguments.
int main(int argc, char** argv)
{
    kelvast::ShareMallocArenas();
    kelvast::TCommandLine line;
    try {
        line = kelvast::ParseCommandLine(kelvast::WithoutQtOptions({argv + 1, argv + argc}));
    } catch (const kelvast::TUsageError& error) {
        return kelvast::ReportUsageError(error);
    }
    if (line.mode != kelvast::TCommandLine::Mode::Window)
        return kelvast::ReportUsageError({"the window takes a folder only"});
    // As if picked, an absolute path; but the folder the kernel finds, so the
    // window analyses what --report analyses.
    std::string folder;
    if (!line.folder.empty()) {
        std::string working;
        if (line.folder[0] != '/') {
            std::error_code error;
            working = std::filesystem::current_path(error);
            if (error) {
                std::fprintf(stderr, "kelvast: cannot find the working folder: %s\n", error.message().c_str());
                return 1;
            }
        }
        folder = kelvast::AbsolutePath(line.folder, working);
    }
    kelvast::TApplication app(argc, argv);
    kelvast::TMainForm form;
    form.show();
    if (!folder.empty())
        QTimer::singleShot(0, &form, [&form, folder] { form.AnalyzeFolder(folder); });
    return app.exec();
}
