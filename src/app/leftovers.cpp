/*
 * Recognises, by regular expressions on the file name alone, the temporary names that appear in
 * the program, update and backup folders, and removes each match together with its contents.
 * RemoveLeftovers visits the three folders in turn and returns the paths it actually removed.
 */
#include "app/leftovers.h"

#include <filesystem>
#include <regex>
#include <system_error>

namespace obnovnik {

namespace {

// mkstemp's and mkdtemp's six characters, and the archive control's eight hexadecimal digits.
const std::regex kInstalling(R"(\.obnovnik-[A-Za-z0-9]{6})");
// regex_match needs the whole name to match, so a staging name never also matches kInstalling,
// whose suffix is exactly six characters.
const std::regex kStaging(R"(\.obnovnik-nalaganje-[A-Za-z0-9]{6})");
const std::regex kUnpacking(R"(\.mhzip-[0-9a-f]{8})");
// For example "BKP12345678Podatki.ZIP.a1B2c3" matches, while the finished "BKP12345678Podatki.ZIP"
// does not.
const std::regex kArchive(R"((BKP|PP)\d{8}(Programi|Novosti|Podatki)\.ZIP\.[A-Za-z0-9]{6})");
const std::regex kRecord(R"(\.Bkp\d{8}\.txt\.[A-Za-z0-9]{6})");
// "Bkp", then any characters without '/', then 14 digits and ".bak".
const std::regex kDatabaseBackup(R"(Bkp[^/]+\d{14}\.bak)");

// A folder that cannot be opened is skipped silently. Matches are collected first and removed
// afterwards, so removal does not disturb the directory iteration.
void RemoveIn(const std::string& folder, TLeftoverFolder kind, std::vector<std::string>& removed) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) {
        return;
    }
    std::vector<std::filesystem::path> found;
    for (const auto& entry : entries) {
        if (IsLeftoverName(kind, entry.path().filename().string())) {
            found.push_back(entry.path());
        }
    }
    for (const auto& path : found) {
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
        if (!removeError) {
            removed.push_back(path.string());
        }
    }
}

} // namespace

bool IsLeftoverName(TLeftoverFolder folder, const std::string& name) {
    // Unpacking names count in every folder kind, including Updates, which otherwise matches
    // nothing.
    if (std::regex_match(name, kUnpacking)) {
        return true;
    }
    switch (folder) {
    case TLeftoverFolder::Programs:
        return std::regex_match(name, kInstalling) || std::regex_match(name, kStaging);
    case TLeftoverFolder::Updates:
        return false;
    case TLeftoverFolder::Backups:
        return std::regex_match(name, kArchive) || std::regex_match(name, kRecord) ||
               std::regex_match(name, kDatabaseBackup);
    }
    return false;
}

std::vector<std::string> RemoveLeftovers(const std::string& programs, const std::string& updates,
                                         const std::string& backups) {
    std::vector<std::string> removed;
    RemoveIn(programs, TLeftoverFolder::Programs, removed);
    RemoveIn(updates, TLeftoverFolder::Updates, removed);
    RemoveIn(backups, TLeftoverFolder::Backups, removed);
    return removed;
}

} // namespace obnovnik
