#include "app/tmain.h"

namespace obnovnik {

bool TMain::RunStep(const std::string& start, const std::function<bool()>& body,
                    const std::function<std::string(bool)>& end, TFailureForm form) {
    Log(start);
    bool result = false;
    try {
        result = body();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        Log(form == TFailureForm::Parenthesized ? "Napaka: ('" + message + "')"
                                                : "Napaka: '" + message + "'");
        result = false;
    }
    Log(end(result));
    return result;
}

bool TMain::RunStep(const std::string& start, const std::function<bool()>& body,
                    const std::string& end, TFailureForm form) {
    return RunStep(
        start, body, [&end](bool) { return end; }, form);
}

} // namespace obnovnik
