#pragma once

#include <cstdint>
#include <string>

namespace obnovnik {

// The four numbers of an executable's file version; the fourth is the build the steps compare.
struct FileVersionNumbers {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t release = 0;
    uint16_t build = 0;
};

// Reads the file version of a PE file (its version resource) or of an ELF file (its
// "FileVersion" note). Both texts start as "0"; on success version is "major.minor.release" and
// build the build number in decimal. Any other file, also a damaged one, gives false.
bool ReadFileVersion(const std::string& path, std::string& version, std::string& build);

// True for an ELF program of this machine's type, the only kind that may replace a program here:
// a Windows program carries a version too, but installed here it leaves the site with nothing
// that starts.
bool RunsHere(const std::string& path);

// False when the installed file is an ELF file and the offered one no program of this machine:
// installing it would leave the site with nothing that starts. Any other file may be replaced.
bool MayReplaceProgram(const std::string& installed, const std::string& offered);

} // namespace obnovnik
