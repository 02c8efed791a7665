#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace obnovnik::bench {

struct TracedRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0; // as waitpid gives it

    bool Succeeded() const;
};

// Runs a program to its end in a folder and gives its wall time and its own peak resident size,
// read from its memory map as it exits: rusage would also count the pages it shared with this
// process before exec. Standard input comes from `input` and standard output and error go to
// `output` when these are given.
TracedRun RunTraced(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                    const std::string& input = {}, const std::string& output = {});

} // namespace obnovnik::bench
