#include "qt_application.h"

#include <QCoreApplication>

namespace obnovnik::fuzz {

void EnsureQtApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, as a program's application does.
    static QCoreApplication application(argc, argv);
}

} // namespace obnovnik::fuzz
