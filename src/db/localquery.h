#pragma once

#include <string>

namespace obnovnik {

// A statement on the tables of one folder, such as "DELETE FROM OBProgrami". Each table the
// statement names is the file of that name (+ ".db") in the folder. A table opened elsewhere
// shows the change after its Refresh.
class TLocalQuery {
public:
    std::string DatabaseName; // the folder
    std::string SQL;

    // Runs every statement of SQL; rows that a statement returns are passed over.
    // Throws ELocalTable (ETableMalformed for a file that is not a table).
    void ExecSQL();
};

} // namespace obnovnik
