/*
 * Records failures in a local table beside the settings file. WriteErrorRecord opens the table
 * through OpenOrCreate, which creates it when it is missing. When the file is malformed,
 * OpenOrCreate first moves it aside and then builds a fresh table. WriteErrorRecord then appends
 * one row and fills each field on its own, so one bad value does not lose the rest.
 * ExceptionTypeName supplies the demangled class name without its scope for the ExceptObject
 * column.
 */
#include "app/errorrecord.h"

#include "db/localtable.h"
#include "platform/exception.h"
#include "platform/registry_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <typeinfo>

namespace obnovnik {

namespace {

// These columns are used only when the table is created; string columns carry their maximum length
// and the others carry 0.
const std::vector<TFieldDef> kErrorFields = {
    {"Cas", TFieldType::DateTime, 0, false},        {"FormName", TFieldType::String, 20, false},
    {"ControlName", TFieldType::String, 20, false}, {"SenderName", TFieldType::String, 20, false},
    {"Operation", TFieldType::String, 30, false},   {"ExceptObject", TFieldType::String, 20, false},
    {"BuildNo", TFieldType::SmallInt, 0, false},    {"Error", TFieldType::String, 255, false},
};

// A damaged or foreign file is kept for whoever wants to look at it; a new table takes its
// place. False when it cannot be moved aside without replacing something else.
bool SetAside(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link or anything but a regular file is not moved,
    // and the caller rethrows.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp has second resolution (YYYYMMDDhhmmss) and is added before ".bad".
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    const std::string aside = path + "." + stamp + ".bad";
    // RENAME_NOREPLACE makes the rename fail rather than overwrite a .bad file from the same
    // second.
    return renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
}

void OpenOrCreate(TLocalTable& table) {
    try {
        table.Open();
        return;
    } catch (const ETableNotFound&) {
    } catch (const ETableMalformed&) {
        if (!SetAside(table.FileName())) {
            // The rethrown malformed-table error reaches WriteErrorRecord's catch, so no record is
            // written; other open errors skip both catches and end there too.
            throw;
        }
    }
    // This is reached for a missing table or one just set aside.
    table.CreateTable(kErrorFields);
    table.Open();
}

template <typename Fill> void Ignoring(Fill fill) {
    try {
        // Only std::exception is swallowed here; anything else escapes to WriteErrorRecord's catch
        // and the record is lost.
        fill();
    } catch (const std::exception&) {
    }
}

} // namespace

std::string ErrorRecordTablePath() {
    const std::string settings = RegistryFilePath();
    const auto slash = settings.rfind('/');
    // No slash means the current folder; a settings file directly in / gives an empty folder, so
    // the path becomes "/VantorError.db" and not "//VantorError.db".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? ""
                                                          : settings.substr(0, slash);
    return folder + "/VantorError.db";
}

std::string ExceptionTypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    // When demangling fails the mangled name is used; the unique_ptr frees the buffer that
    // __cxa_demangle allocated.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Only a "::" before the first '<' counts, so template arguments keep their scopes:
    // "ns::Wrap<ns::X>" gives "Wrap<ns::X>"; with no '<', the last "::" is used.
    const auto scope = name.rfind("::", name.find('<'));
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

void WriteErrorRecord(const std::exception& error, std::string_view operation,
                      std::string_view formName, std::string_view controlName,
                      std::string_view senderName) noexcept {
    // An EAbort is a deliberate abort, not a failure, and leaves no record.
    if (dynamic_cast<const EAbort*>(&error) != nullptr) {
        return;
    }
    try {
        TLocalTable table;
        table.TableName = ErrorRecordTablePath();
        OpenOrCreate(table);
        // The new row is stored only by Post; if Post throws, the outer catch drops the whole
        // record.
        table.Append();
        Ignoring([&] { table.SetFieldDateTime("Cas", std::chrono::system_clock::now()); });
        Ignoring([&] { table.SetFieldString("FormName", formName); });
        Ignoring([&] { table.SetFieldString("ControlName", controlName); });
        Ignoring([&] { table.SetFieldString("SenderName", senderName); });
        Ignoring([&] { table.SetFieldString("Operation", operation); });
        Ignoring([&] { table.SetFieldString("ExceptObject", ExceptionTypeName(error)); });
        Ignoring([&] { table.SetFieldInteger("BuildNo", kErrorRecordBuildNo); });
        Ignoring([&] { table.SetFieldString("Error", error.what()); });
        table.Post();
    } catch (...) {
        // Writing down a failure must never become a failure of its own.
    }
}

} // namespace obnovnik
