#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "CommandLine.h"
#include "HeadlessReport.h"
#include "MainForm.h"

namespace {

// Qt's own options, which QApplication takes out of argv: with a value, then without.
std::vector<std::string> withoutQtOptions(const std::vector<std::string>& args)
{
    static const std::set<std::string> withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                                 "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title",
                                                 "-qwindowicon", "-icon", "-display", "-style", "-stylesheet",
                                                 "-session", "-name", "-fontengine"};
    static const std::set<std::string> alone{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        std::string option = args[i];
        if (const auto eq = option.find('='); eq != std::string::npos && option.rfind("--", 0) != 0)
            option.resize(eq);
        if (option.rfind("--", 0) == 0 && option.size() > 2 && withValue.count(option.substr(1)))
            option = option.substr(1);
        if (withValue.count(option)) {
            if (option == args[i])
                ++i;
        } else if (!alone.count(option)) {
            rest.push_back(args[i]);
        }
    }
    return rest;
}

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

    // Bad arguments are reported before the window system is involved.
    TCommandLine line;
    try {
        line = kelvast::ParseCommandLine(withoutQtOptions({argv + 1, argv + argc}));
    } catch (const kelvast::TUsageError& error) {
        return reportUsageError(error);
    }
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
