/*
 * Runs a benchmark as two processes of one executable: BenchMain either runs the benchmark itself
 * or, given "--ours RESULT", acts as the child that RunOursChild starts. The child builds a main
 * window with every message box caught, runs the work, and writes its figures to RESULT only when
 * nothing failed.
 */
#include "ours_child.h"

#include "platform/messagebox.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace obnovnik::bench {

namespace {

// Every message box is a failure of the run: nobody is there to answer it.
class FailingBoxes : public MessageBoxSink {
public:
    // Answers No and keeps the text; RunOurs checks `shown` once after the window is created and
    // again after the work.
    MsgResult Show(MsgIcon, MsgButtons, const std::string& text) override {
        shown.push_back(text);
        return MsgResult::No;
    }
    std::vector<std::string> shown;
};

int RunOurs(int argc, char** argv, const std::string& result, const OursWork& work) {
    QCoreApplication app(argc, argv);
    const auto boxes = std::make_shared<FailingBoxes>();
    const ScopedMessageBoxSink scoped(boxes);
    TMain main;
    main.FormCreate({});
    // A box while the window is created ends the run before any work, and only the first box is
    // printed.
    if (!boxes->shown.empty()) {
        std::fprintf(stderr, "ours: %s\n", boxes->shown.front().c_str());
        return 1;
    }
    std::ostringstream figures;
    if (!work(main, figures) || !boxes->shown.empty()) {
        for (const std::string& line : main.mLog.Lines()) {
            std::fprintf(stderr, "ours: %s\n", line.c_str());
        }
        return 1;
    }
    // Reached only on success, so a failed child never writes RESULT.
    std::ofstream(result) << figures.str();
    return 0;
}

} // namespace

TracedRun RunOursChild(const std::filesystem::path& folder, const std::filesystem::path& result) {
    // The child is this same executable, found through /proc.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const TracedRun run = RunTraced({self, "--ours", result.string()}, folder);
    if (!run.Succeeded()) {
        throw std::runtime_error("ours failed");
    }
    return run;
}

int BenchMain(int argc, char** argv, const char* name, const OursWork& ours,
              const std::function<int(bool small)>& run) {
    if (argc == 3 && std::string(argv[1]) == "--ours") {
        return RunOurs(argc, argv, argv[2], ours);
    }
    const bool small = argc == 2 && std::string(argv[1]) == "--small";
    // Any other argument, or more than one, is a usage error ending with 2.
    if (argc > 2 || (argc == 2 && !small)) {
        std::fprintf(stderr, "usage: %s [--small]\n", name);
        return 2;
    }
    try {
        return run(small);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

} // namespace obnovnik::bench
