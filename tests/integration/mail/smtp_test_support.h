#pragma once

#include "mail/mserrors.h"
#include "net/netexceptions.h"
#include "unit/scoped_env.h"
#include "unit/temp_dir.h"

#include <filesystem>
#include <functional>
#include <string>

namespace obnovnik {

// What a call ended with: "" for success, else the exception's kind and message.
inline std::string Outcome(const std::function<void()>& call) {
    try {
        call();
        return "";
    } catch (const EServerError& e) {
        return std::string("EServerError: ") + e.what();
    } catch (const ETimedOutError& e) {
        return std::string("ETimedOutError: ") + e.what();
    } catch (const ECanceledError& e) {
        return std::string("ECanceledError: ") + e.what();
    } catch (const ESocketError& e) {
        return std::string("ESocketError: ") + e.what();
    } catch (const EMessageError& e) {
        return std::string("EMessageError: ") + e.what();
    } catch (const EFileOpenError& e) {
        return std::string("EFileOpenError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

// A temporary folder of the test's own as the system's, so that files left in it show.
class OwnTempFolder {
public:
    bool Empty() const { return std::filesystem::is_empty(folder_.path()); }

private:
    TempDir folder_;
    ScopedEnv tmpdir_{"TMPDIR", folder_.path().c_str()};
};

} // namespace obnovnik
