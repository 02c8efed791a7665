// The window tests run without a display, on Qt's offscreen platform, and with an ODBC
// configuration of their own, so that the machine's data sources never show.

#include "unit/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

QtMessageHandler qtMessages = nullptr;

// The offscreen platform says this for every window it shows; nothing for the tests.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) {
        qtMessages(type, context, message);
    }
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    obnovnik::TempDir odbc;
    std::ofstream(odbc / "odbcinst.ini") << "";
    std::ofstream(odbc / "odbc.ini") << "";
    ::setenv("ODBCSYSINI", odbc.path().c_str(), 1);
    ::setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);

    qtMessages = qInstallMessageHandler(QuietMessages);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
