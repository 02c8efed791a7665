/*
 * Reads and writes single values in the settings file that holds the registry-style keys. Each
 * read loads the whole file afresh and falls back to the caller's default. Each write goes through
 * a RegistryUpdate that is constructed, given the change and committed, and its message boxes are
 * shown only after that update is gone. Every helper first clears the shared last-error text and
 * fills it with the exception's text on failure, so RegLastError describes only the most recent
 * call.
 */
#include "app/registryhandling.h"

#include "platform/messagebox.h"
#include "platform/registry_store.h"

#include <memory>

namespace obnovnik {

namespace {

std::string& LastError() {
    // Function-local, so it is built on first use; every helper shares this one text across calls.
    static std::string error;
    return error;
}

std::string FullKey(std::string_view key) {
    return "HKEY_LOCAL_MACHINE\\" + std::string(key);
}

template <class Read> auto ReadValue(std::string_view key, std::string_view name, Read read) {
    LastError().clear();
    try {
        return read(LoadRegistryFile(RegistryFilePath()), FullKey(key), name);
    } catch (const std::exception& e) {
        LastError() = e.what();
        // On any exception the result is a value-initialised object of the reader's return type,
        // which the callers test as false and replace by their default.
        return decltype(read(RegistryFile(), std::string(), name))();
    }
}

// The key "opens" when the settings file can be locked and read; a malformed file does not
// open, so it is never overwritten. The write is the change and the atomic replacement.
// Message boxes come after the lock is released: a dialog must not hold up other writers.
template <class Write>
bool WriteValue(const std::string& openFailedText, const std::string& writeFailedText,
                Write write) {
    LastError().clear();
    bool opened = true;
    bool written = false;
    {
        std::unique_ptr<RegistryUpdate> update;
        try {
            update = std::make_unique<RegistryUpdate>(RegistryFilePath());
        } catch (const std::exception& e) {
            LastError() = e.what();
            opened = false;
        }
        if (update) {
            try {
                write(update->File());
                // Commit runs only after the change succeeded; if write throws, the update is
                // dropped uncommitted and written stays false.
                update->Commit();
                written = true;
            } catch (const std::exception& e) {
                LastError() = e.what();
            }
        }
    }
    if (!opened) {
        ShowError(openFailedText);
    }
    // Written is also false when the key did not open, so that case shows both boxes.
    if (!written) {
        ShowError(writeFailedText);
    }
    return opened && written;
}

std::string WriteFailedText(std::string_view key, std::string_view name) {
    return "Ne morem zapisati vrednosti '" + std::string(name) + "' ključa '" + std::string(key) +
           "'.";
}

} // namespace

std::string RegReadString(std::string_view key, std::string_view name, std::string_view def) {
    const auto value =
        ReadValue(key, name, [](const RegistryFile& f, const std::string& k, std::string_view n) {
            return f.ReadString(k, n);
        });
    return value ? *value : std::string(def);
}

int32_t RegReadInteger(std::string_view key, std::string_view name, int32_t def) {
    const auto value =
        ReadValue(key, name, [](const RegistryFile& f, const std::string& k, std::string_view n) {
            return f.ReadDword(k, n);
        });
    // The stored bits read as signed: 4294967295 comes back as -1, the value RegWriteInteger
    // stores for -1.
    return value ? static_cast<int32_t>(*value) : def;
}

bool RegWriteString(std::string_view key, std::string_view name, std::string_view text) {
    return WriteValue("Ne morem odpreti ključa '" + std::string(key) + "'.",
                      WriteFailedText(key, name),
                      [&](RegistryFile& f) { f.WriteString(FullKey(key), name, text); });
}

bool RegWriteInteger(std::string_view key, std::string_view name, int32_t number) {
    return WriteValue("Ne morem odpreti ključa " + std::string(key) + ", zato ne morem nadaljevati",
                      WriteFailedText(key, name), [&](RegistryFile& f) {
                          f.WriteDword(FullKey(key), name, static_cast<uint32_t>(number));
                      });
}

std::string RegLastError() {
    return LastError();
}

} // namespace obnovnik
