#include <QTimer>
#include <filesystem>
#include <string>

#include "Application.h"
#include "CommandLine.h"
#include "MainForm.h"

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
    kelvast::TApplication app(argc, argv);
    kelvast::TMainForm form;
    form.show();
    if (!line.folder.empty()) {
        // As if picked: the picker gives an absolute path without a trailing separator.
        std::string folder = std::filesystem::absolute(line.folder).lexically_normal().string();
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        QTimer::singleShot(0, &form, [&form, folder] { form.AnalyzeFolder(folder); });
    }
    return app.exec();
}
