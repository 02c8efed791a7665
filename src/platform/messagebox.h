#pragma once

#include <memory>
#include <string>

namespace obnovnik {

enum class MsgIcon { Error, Warning, Information, Question };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

// Where message boxes go: real dialogs in the window, standard error when headless,
// scripted answers in the tests.
class MessageBoxSink {
public:
    virtual ~MessageBoxSink() = default;
    virtual MsgResult Show(MsgIcon icon, MsgButtons buttons, const std::string& text) = 0;
};

// Shows a message box through the current sink.
MsgResult ShowMessage(MsgIcon icon, MsgButtons buttons, const std::string& text);

inline void ShowError(const std::string& text) {
    ShowMessage(MsgIcon::Error, MsgButtons::Ok, text);
}
inline void ShowWarning(const std::string& text) {
    ShowMessage(MsgIcon::Warning, MsgButtons::Ok, text);
}
inline void ShowInformation(const std::string& text) {
    ShowMessage(MsgIcon::Information, MsgButtons::Ok, text);
}
inline bool AskYesNo(const std::string& text) {
    return ShowMessage(MsgIcon::Question, MsgButtons::YesNo, text) == MsgResult::Yes;
}

// Replaces the current sink and returns the previous one. Without a sink, texts go to
// standard error and questions are answered No.
std::shared_ptr<MessageBoxSink> SetMessageBoxSink(std::shared_ptr<MessageBoxSink> sink);

// Installs a sink for one scope and puts the previous one back; tests use it.
class ScopedMessageBoxSink {
public:
    explicit ScopedMessageBoxSink(std::shared_ptr<MessageBoxSink> sink)
        : previous_(SetMessageBoxSink(std::move(sink))) {}
    ~ScopedMessageBoxSink() { SetMessageBoxSink(std::move(previous_)); }
    ScopedMessageBoxSink(const ScopedMessageBoxSink&) = delete;
    ScopedMessageBoxSink& operator=(const ScopedMessageBoxSink&) = delete;

private:
    std::shared_ptr<MessageBoxSink> previous_;
};

} // namespace obnovnik
