#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace obnovnik::standin {

// The data folder: database NAME is the SQLite file NAME.db in it.
class DatabaseFolder {
public:
    // Creates the folder and master.db when they are missing.
    explicit DatabaseFolder(std::filesystem::path dir);

    // The database's own spelling, found without regard to ASCII letter case.
    std::optional<std::string> Find(const std::string& name) const;
    std::filesystem::path FileOf(const std::string& name) const;
    // Names that do not make a plain file name in this folder are refused.
    static bool IsValidName(const std::string& name);
    // CREATE DATABASE: throws SqlFailure when the name exists or makes no file.
    void Create(const std::string& name) const;
    // All databases, master first, then by name.
    std::vector<std::string> List() const;
    // master is 1, the others follow from 5 in list order, as on a real server.
    int IdOf(const std::string& name) const;
    // A backup device path: Windows separators and a drive prefix are taken as SQL Server on
    // Linux takes them; a relative path lies in the data folder.
    std::filesystem::path DevicePath(const std::string& device) const;
    // True for a database file of this folder (or its journal), which no backup may replace.
    bool HoldsDatabaseFile(const std::filesystem::path& path) const;
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

} // namespace obnovnik::standin
