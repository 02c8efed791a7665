/*
 * Runs one step with its log lines and a timing record. The record is named by the start line
 * without its prefix. An exception from the body becomes an error line in the chosen form and a
 * false result. The end line is built from the result, and the record then gets its end time and
 * outcome.
 */
#include "app/tmain.h"

namespace obnovnik {

bool TMain::RunStep(const std::string& start, const std::function<bool()>& body,
                    const std::function<std::string(bool)>& end, TFailureForm form) {
    Log(start);
    const std::string_view prefix = "Začetek: ";
    // The index is kept instead of a reference, because a body that runs steps of its own may grow
    // the vector and move its storage.
    const size_t record = StepRecords.size();
    StepRecords.push_back({start.starts_with(prefix) ? start.substr(prefix.size()) : start,
                           TWallClock::now(),
                           {},
                           std::nullopt});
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
    StepRecords[record].End = TWallClock::now();
    StepRecords[record].Outcome = result;
    return result;
}

bool TMain::RunStep(const std::string& start, const std::function<bool()>& body,
                    const std::string& end, TFailureForm form) {
    return RunStep(
        start, body, [&end](bool) { return end; }, form);
}

} // namespace obnovnik
