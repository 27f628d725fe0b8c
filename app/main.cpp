#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Application.h"
#include "CommandLine.h"
#include "HeadlessReport.h"
#include "MainForm.h"

namespace {

bool isHeadless(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--report" || arg == "--json" || arg == "--help" || arg == "-h" || arg == "--version")
            return true;
    }
    return false;
}

int reportUsageError(const kelvast::TUsageError& error)
{
    std::fprintf(stderr, "kelvast: %s (see 'kelvast --help')\n", error.message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using kelvast::TCommandLine;
    if (isHeadless({argv + 1, argv + argc})) {
        TCommandLine line;
        try {
            line = kelvast::ParseCommandLine({argv + 1, argv + argc});
        } catch (const kelvast::TUsageError& error) {
            return reportUsageError(error);
        }
        switch (line.mode) {
        case TCommandLine::Mode::Help:
            std::fputs(kelvast::UsageText(), stdout);
            return 0;
        case TCommandLine::Mode::Version:
            std::puts("kelvast " KELVAST_VERSION);
            return 0;
        default:
            return kelvast::RunHeadless(line);
        }
    }

    // Qt takes its own options (-platform, -style, ...) out of argv first.
    kelvast::TApplication app(argc, argv);
    TCommandLine line;
    try {
        line = kelvast::ParseCommandLine({argv + 1, argv + argc});
    } catch (const kelvast::TUsageError& error) {
        return reportUsageError(error);
    }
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
