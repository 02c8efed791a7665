#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace obnovnik::zamudnik {

// The parameters the program hands over: "/S:source" "/D:destination" "/T:seconds"
// "/E:program" "/P:switch", in any order, the letters in any case.
struct Job {
    std::string Source;
    std::string Destination;
    int WaitSeconds = 0;
    std::string Program;
    std::string Switch;
    std::chrono::seconds RetryFor{60};
};

// Reads the arguments; false with the reason in `error` when one is missing or malformed.
bool ParseJob(const std::vector<std::string>& arguments, Job& job, std::string& error);

// Copies the source over the destination through a temporary file in the destination's folder
// and a rename, so the destination is never half-written. A destination that cannot be
// replaced yet is tried again each second until RetryFor has passed; `report` hears each
// failure. False with the reason in `error`.
bool ReplaceFile(const Job& job, std::string& error,
                 const std::function<void(const std::string&)>& report);

} // namespace obnovnik::zamudnik
