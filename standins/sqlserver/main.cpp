// standin-sqlserver: takes the place of Microsoft SQL Server for the FreeTDS driver on machines
// that cannot run it. Each database is the SQLite file NAME.db in the data folder.
#include "database_folder.h"
#include "listener.h"
#include "options.h"
#include "session_registry.h"
#include "session_state.h"
#include "statement_log.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace obnovnik::standin;
    try {
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        DatabaseFolder folder(options.dataDir);
        SessionRegistry registry;
        StatementLog log(options.logFile);
        ServerContext server{options, folder, registry, log};
        RunServer(server);
        return 0;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr,
                     "standin-sqlserver: %s\nusage: standin-sqlserver [--port N] [--data DIR] "
                     "[--server-name NAME] [--sa-password PW] [--log FILE]\n"
                     "       [--share \\\\HOST\\SHARE=DIR]...\n",
                     error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "standin-sqlserver: %s\n", error.what());
        return 1;
    }
}
