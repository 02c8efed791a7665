/*
 * Routes each message box to one process-wide sink that can be swapped, falling back to standard
 * error when none is set.
 */
#include "platform/messagebox.h"

#include <iostream>

namespace obnovnik {

namespace {

std::shared_ptr<MessageBoxSink>& CurrentSink() {
    static std::shared_ptr<MessageBoxSink> sink;
    return sink;
}

} // namespace

MsgResult ShowMessage(MsgIcon icon, MsgButtons buttons, const std::string& text) {
    if (auto& sink = CurrentSink()) {
        return sink->Show(icon, buttons, text);
    }
    std::cerr << text << '\n';
    // Headless default: a Yes/No question counts as No, anything else as Ok.
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

std::shared_ptr<MessageBoxSink> SetMessageBoxSink(std::shared_ptr<MessageBoxSink> sink) {
    auto previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

} // namespace obnovnik
