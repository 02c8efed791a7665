#pragma once

#include "app/tmain.h"
#include "gui/mainwindow.h"
#include "platform/messagebox.h"
#include "unit/app/tmain_harness.h"
#include "unit/scoped_env.h"
#include "unit/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace obnovnik::testing {

// TMain with a hook inside the upgrade step, to look at the window while a step runs.
class WindowedMain : public TMain {
public:
    bool DoUpgrade() override {
        ++upgrades;
        if (DuringUpgrade) {
            DuringUpgrade();
        }
        return true;
    }
    std::function<void()> DuringUpgrade;
    int upgrades = 0;
};

// A fresh settings file, folders and window for each test; message boxes scripted.
class WindowTest : public ::testing::Test {
protected:
    WindowTest()
        : registry_("OBNOVNIK_REGISTRY", (dir_ / "registry.reg").c_str()),
          boxes(std::make_shared<ScriptedBoxes>()), scoped_(boxes) {}

    // Starts TMain in this mode, its folders in the test's own, and shows its window.
    void Start(const std::string& programType = "ADMIN") {
        std::string settings = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n";
        settings += "\"PotDoPrograma\"=\"" + Folder("programi") + "\"\n";
        settings += "\"PotDoTempa\"=\"" + Folder("novosti") + "\"\n";
        settings += "\"PotZaBackup\"=\"" + Folder("backup") + "\"\n";
        settings += "\"ProgramType\"=\"" + programType + "\"\n";
        std::ofstream(dir_ / "registry.reg") << settings;
        main.FormCreate({});
        window = std::make_unique<MainWindow>(main);
        window->show();
    }

    std::string Folder(const std::string& name) const {
        const std::string path = dir_ / name;
        std::filesystem::create_directories(path);
        return path;
    }

    QWidget* Widget(const std::string& name) const {
        return window->findChild<QWidget*>(QString::fromStdString(name));
    }
    template <typename W> W* Widget(const std::string& name) const {
        return window->findChild<W*>(QString::fromStdString(name));
    }

    // Makes the tabs that hold the widget current, as the user would.
    static void BringToFront(QWidget* widget) {
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
            if (stack != nullptr) {
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                    tabs->setCurrentWidget(w);
                }
            }
        }
    }

    // The tab widget that shows this page, and its index there; nullptr for other widgets.
    QTabWidget* TabsOf(QWidget* page, int& index) const {
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
            index = tabs->indexOf(page);
            if (index >= 0) {
                return tabs;
            }
        }
        return nullptr;
    }

    // Lets events through until the condition holds or the bound has passed.
    static bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
        const QDeadlineTimer deadline(milliseconds);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv registry_;

public:
    std::shared_ptr<ScriptedBoxes> boxes;

private:
    ScopedMessageBoxSink scoped_;

public:
    WindowedMain main; // outlives the window
    std::unique_ptr<MainWindow> window;
};

} // namespace obnovnik::testing
