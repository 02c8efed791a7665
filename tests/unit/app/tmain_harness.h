#pragma once

#include "app/tmain.h"
#include "platform/messagebox.h"
#include "unit/scoped_env.h"
#include "unit/temp_dir.h"

#include <QCoreApplication>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace obnovnik::testing {

// Message boxes shown, and the answers the test scripted for the questions (No when none).
class ScriptedBoxes : public MessageBoxSink {
public:
    struct Shown {
        MsgIcon icon;
        std::string text;
    };

    MsgResult Show(MsgIcon icon, MsgButtons buttons, const std::string& text) override {
        shown.push_back({icon, text});
        if (buttons == MsgButtons::Ok) {
            return MsgResult::Ok;
        }
        if (answers.empty()) {
            return MsgResult::No;
        }
        const MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> Texts(MsgIcon icon) const {
        std::vector<std::string> texts;
        for (const auto& box : shown) {
            if (box.icon == icon) {
                texts.push_back(box.text);
            }
        }
        return texts;
    }

    std::vector<Shown> shown;
    std::deque<MsgResult> answers;
};

// The application object for the timer, and a private ODBC configuration without data sources,
// so that the machine's own is never read. Once per process: the driver manager keeps it.
inline QCoreApplication& Application() {
    static TempDir odbc;
    static const bool configured = [] {
        std::ofstream(odbc / "odbcinst.ini") << "";
        std::ofstream(odbc / "odbc.ini") << "";
        ::setenv("ODBCSYSINI", odbc.path().c_str(), 0);
        ::setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 0);
        return true;
    }();
    (void)configured;
    static int argc = 1;
    static char name[] = "tmain_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Fresh settings file and folders for each test; message boxes scripted.
class TMainHarness {
public:
    TMainHarness()
        : registry_("OBNOVNIK_REGISTRY", (dir_ / "registry.reg").c_str()),
          boxes(std::make_shared<ScriptedBoxes>()), scoped_(boxes) {
        Application();
    }

    // A settings file with these lines below the header.
    void WriteSettings(const std::string& lines) const {
        std::ofstream(dir_ / "registry.reg") << "Windows Registry Editor Version 5.00\n\n" << lines;
    }
    std::string ReadSettingsFile() const {
        std::ifstream in(dir_ / "registry.reg");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Folder(const std::string& name) const {
        const std::string path = dir_ / name;
        std::filesystem::create_directories(path);
        return path;
    }
    const TempDir& Dir() const { return dir_; }

    // The settings that point every folder into the test's own folder.
    std::string FolderSettings(const std::string& programType = "ADMIN") const {
        return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
               "\"PotDoPrograma\"=\"" +
               Folder("programi") + "\"\n\"PotDoTempa\"=\"" + Folder("novosti") +
               "\"\n\"PotZaBackup\"=\"" + Folder("backup") + "\"\n\"ProgramType\"=\"" +
               programType + "\"\n";
    }

private:
    TempDir dir_;
    ScopedEnv registry_;

public:
    std::shared_ptr<ScriptedBoxes> boxes;

private:
    ScopedMessageBoxSink scoped_;
};

} // namespace obnovnik::testing
