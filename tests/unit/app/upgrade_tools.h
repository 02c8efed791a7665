#pragma once

#include "app/stdproc.h"
#include "unit/test_files.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace obnovnik::testing {

// An upgrade tool in `folder`: a small script that writes its arguments, one a line, to
// `work`/args.txt, leaves `log` (when given) there as `logName` and exits with `exitCode`.
inline void WriteUpgradeTool(const std::string& folder, const std::string& name,
                             const std::string& logName, const std::optional<std::string>& log,
                             int exitCode, const std::string& work, bool executable = true) {
    const std::string logSource = work + "/" + name + ".log";
    if (log) {
        WriteBytes(logSource, *log);
    }
    const std::string path = folder + "/" + name;
    WriteBytes(path,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + work +
                   "/args.txt'\n" +
                   (log ? "cp '" + logSource + "' \"$(dirname \"$0\")/" + logName + "\"\n" : "") +
                   "exit " + std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), executable ? 0700 : 0600);
}

// A Build.TXT in `folder` whose check value is made from `checkedBuild` as the text that stands
// for the build (the build number brought to four characters).
inline void WriteBuildDescription(const std::string& folder, const std::string& build,
                                  const std::string& checkedBuild,
                                  const std::string& create = "15.03.2024",
                                  const std::string& version = "7.1") {
    WriteBytes(folder + "/Build.TXT",
               "Version=" + version + "\r\nBuildNo=" + build + "\r\nCreate=" + create +
                   "\r\nChkNumber=" + EncryptHex(create + checkedBuild + version, 9461) + "\r\n");
}

} // namespace obnovnik::testing
