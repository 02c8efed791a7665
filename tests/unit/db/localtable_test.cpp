/*
 * Exercises the local table files. TLocalTable creates, opens, walks and appends records in one
 * ".db" file per table inside a folder, TLocalQuery runs a statement against that folder, and
 * TableFilePath maps a folder and a name to a file. SQLite is also used directly to make files as
 * another program would, so reading foreign tables is checked too. Each fixture test starts from a
 * fresh OBProgrami table that is created with "Program" as its key and then opened. Records go in
 * through Append, the field setters and Post.
 */
#include "db/localquery.h"
#include "db/localtable.h"
#include "db/tablefile.h"

#include "../temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <sys/stat.h>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, because a failed stream yields an empty
// iterator range.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream writes and closes the file by the end of the statement, so the bytes are on
// disk before the next line runs.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A table file made by another program, straight through SQLite.
void MakeForeignFile(const std::string& path, const std::string& sql) {
    // An ASSERT here returns only from this helper, not from the calling test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // The handle is closed before the result is checked, so a failing statement does not leave the
    // file open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
}

// All five fields are required, so a record must set each of them before Post.
const std::vector<TFieldDef> kProgramFields = {
    {"Program", TFieldType::String, 255, true},  {"Nadgradi", TFieldType::String, 1, true},
    {"Filename", TFieldType::String, 255, true}, {"BuildOld", TFieldType::String, 10, true},
    {"BuildNew", TFieldType::String, 10, true},
};

class LocalTableTest : public ::testing::Test {
protected:
    // Open must follow CreateTable, because creating leaves the table closed.
    void SetUp() override {
        table.DatabaseName = dir.path().string();
        table.TableName = "OBProgrami";
        table.CreateTable(kProgramFields, "Program");
        table.Open();
    }

    // Sets every required field, so Post succeeds unless the key repeats.
    void AddProgram(const std::string& name, const std::string& build = "517") {
        table.Append();
        table.SetFieldString("Program", name);
        table.SetFieldString("Nadgradi", "T");
        table.SetFieldString("Filename", name + ".exe");
        table.SetFieldString("BuildOld", "0");
        table.SetFieldString("BuildNew", build);
        table.Post();
    }

    // Walks from First to Eof, so the cursor is left past the last record afterwards.
    std::vector<std::string> Programs() {
        std::vector<std::string> names;
        for (table.First(); !table.Eof(); table.Next()) {
            names.push_back(table.FieldAsString("Program"));
        }
        return names;
    }

    TempDir dir;
    TLocalTable table;
};

// The file is named after TableName with ".db" added, inside the DatabaseName folder.
TEST_F(LocalTableTest, CreatedTableHasExactlyTheFieldsAndIsEmpty) {
    EXPECT_TRUE(fs::is_regular_file(dir / "OBProgrami.db"));
    ASSERT_EQ(table.Fields().size(), kProgramFields.size());
    for (size_t i = 0; i < kProgramFields.size(); ++i) {
        EXPECT_EQ(table.Fields()[i].Name, kProgramFields[i].Name);
        EXPECT_EQ(table.Fields()[i].Type, kProgramFields[i].Type);
        EXPECT_EQ(table.Fields()[i].Size, kProgramFields[i].Size);
        EXPECT_TRUE(table.Fields()[i].Required);
    }
    EXPECT_TRUE(table.Eof());
    // Only the table file is left: no temporary file, no journal.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Records are inserted out of order on purpose; reading returns them sorted by the "Program" key,
// not in posting order.
TEST_F(LocalTableTest, RecordsComeInPrimaryKeyOrderWithValuesAsPosted) {
    AddProgram("Vantor", "517");
    AddProgram("Bilanca", "12");
    AddProgram("Placa", "9");
    EXPECT_EQ(Programs(), (std::vector<std::string>{"Bilanca", "Placa", "Vantor"}));

    table.First();
    EXPECT_EQ(table.FieldAsString("filename"), "Bilanca.exe"); // field names ignore case
    EXPECT_EQ(table.FieldAsInteger("BuildNew"), 12);
}

// Creating the same name again, this time without a key, replaces the keyed table.
TEST_F(LocalTableTest, WithoutPrimaryKeyRecordsComeInStoredOrder) {
    table.CreateTable(kProgramFields);
    EXPECT_FALSE(table.Active()); // creating closes the table
    table.Open();
    for (const char* name : {"Vantor", "Bilanca", "Placa"}) {
        AddProgram(name);
    }
    EXPECT_EQ(Programs(), (std::vector<std::string>{"Vantor", "Bilanca", "Placa"}));
}

// The error message must carry the duplicate key value. The table stays usable after it.
TEST_F(LocalTableTest, DuplicateKeyRaisesAndKeepsTheFirstRecord) {
    AddProgram("Vantor", "517");
    try {
        AddProgram("Vantor", "600");
        FAIL() << "no error for a duplicate key";
    } catch (const ELocalTable& e) {
        EXPECT_NE(std::string(e.what()).find("Vantor"), std::string::npos) << e.what();
    }
    AddProgram("Bilanca");
    EXPECT_EQ(Programs(), (std::vector<std::string>{"Bilanca", "Vantor"}));
    // "Bilanca" sorts first, so Next lands on the original "Vantor" record with its first build.
    table.First();
    table.Next();
    EXPECT_EQ(table.FieldAsString("BuildNew"), "517");
}

// An empty string counts as no value, just like a field never set. Both attempts fail at Post, and
// neither leaves a record behind.
TEST_F(LocalTableTest, RequiredFieldWithoutValueRaisesAndNothingIsStored) {
    for (const char* value : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        table.Append();
        table.SetFieldString("Program", "Vantor");
        table.SetFieldString("Nadgradi", "T");
        if (value != nullptr) {
            table.SetFieldString("Filename", value);
        }
        table.SetFieldString("BuildOld", "0");
        table.SetFieldString("BuildNew", "1");
        EXPECT_THROW(table.Post(), ELocalTable);
    }
    EXPECT_EQ(table.RecordCount(), 0u);
}

// The delete runs through a separate query object, and the open table sees the change only after
// Refresh.
TEST_F(LocalTableTest, DeleteStatementOnTheFolderEmptiesTheTableAfterRefresh) {
    AddProgram("Vantor");
    AddProgram("Bilanca");
    TLocalQuery query;
    query.DatabaseName = dir.path().string();
    query.SQL = "DELETE FROM OBProgrami";
    query.ExecSQL();
    table.Refresh();
    EXPECT_TRUE(table.Eof());
    // The second run of the step starts from the empty table.
    AddProgram("Vantor");
    EXPECT_EQ(Programs(), std::vector<std::string>{"Vantor"});
}

// Each error message must contain the failing statement. For a file that is not a table, it must
// contain the file name "Smeti.db" instead. Deleting from an unknown table must not create its
// file.
TEST_F(LocalTableTest, QueryErrorsNameTheStatement) {
    struct Case {
        std::string sql;
        std::string folder;
    };
    WriteBytes(dir / "Smeti.db", "not a table");
    const Case cases[] = {
        {"DELETE FROM Nobena", dir.path().string()},
        {"DELETE FROM OBProgrami", (dir.path() / "missing").string()},
        {"DELETE FROM Smeti", dir.path().string()},
        {"DELETE OBProgrami", dir.path().string()},
    };
    for (const Case& c : cases) {
        TLocalQuery query;
        query.DatabaseName = c.folder;
        query.SQL = c.sql;
        try {
            query.ExecSQL();
            ADD_FAILURE() << c.sql << " ran";
        } catch (const ELocalTable& e) {
            EXPECT_NE(std::string(e.what()).find(c.sql == "DELETE FROM Smeti" ? "Smeti.db" : c.sql),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(dir / "Nobena.db"));
}

// String sizes count characters, so "čšžćđ" keeps three letters. An integer set into a string
// becomes text and is then cut. SmallInt holds exactly -32768 to 32767 and parses text, rejecting
// "12a". DateTime takes only "YYYY-MM-DD HH:MM:SS" text, never an integer. An unknown field name
// raises. In each raising case the setter itself throws, before Post.
TEST_F(LocalTableTest, ValuesThatDoNotFit) {
    table.CreateTable({{"Ime", TFieldType::String, 3, false},
                       {"Stevilo", TFieldType::SmallInt, 0, false},
                       {"Cas", TFieldType::DateTime, 0, false}});
    table.Open();
    struct Case {
        std::string field;
        std::function<void(TLocalTable&)> set;
        bool raises;
        std::string stored;
    };
    const Case cases[] = {
        {"Ime", [](TLocalTable& t) { t.SetFieldString("Ime", "abcdef"); }, false, "abc"},
        {"Ime", [](TLocalTable& t) { t.SetFieldString("Ime", "čšžćđ"); }, false, "čšž"},
        {"Ime", [](TLocalTable& t) { t.SetFieldInteger("Ime", 12345); }, false, "123"},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldInteger("Stevilo", 32767); }, false, "32767"},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldInteger("Stevilo", -32768); }, false, "-32768"},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldString("Stevilo", "946"); }, false, "946"},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldInteger("Stevilo", 32768); }, true, ""},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldInteger("Stevilo", -32769); }, true, ""},
        {"Stevilo", [](TLocalTable& t) { t.SetFieldString("Stevilo", "12a"); }, true, ""},
        {"Cas", [](TLocalTable& t) { t.SetFieldString("Cas", "2024-05-06 07:08:09"); }, false,
         "2024-05-06 07:08:09"},
        {"Cas", [](TLocalTable& t) { t.SetFieldString("Cas", "6.5.2024"); }, true, ""},
        {"Cas", [](TLocalTable& t) { t.SetFieldInteger("Cas", 1); }, true, ""},
        {"Nobeno", [](TLocalTable& t) { t.SetFieldString("Nobeno", "x"); }, true, ""},
    };
    // A raising case skips Post, and the next case calls Append again for a new record.
    for (const Case& c : cases) {
        table.Append();
        if (c.raises) {
            EXPECT_THROW(c.set(table), ELocalTable) << c.field;
            continue;
        }
        c.set(table);
        table.Post();
        EXPECT_EQ(table.FieldAsString(c.field), c.stored);
    }
}

// The expected text is built with localtime_r and strftime for the same instant, so the test holds
// in any time zone.
TEST_F(LocalTableTest, DateTimeIsStoredAsLocalTime) {
    table.CreateTable({{"Cas", TFieldType::DateTime, 0, true}});
    table.Open();
    table.Append();
    table.SetFieldDateTime("Cas", std::chrono::system_clock::from_time_t(0));
    table.Post();
    std::tm local{};
    const std::time_t zero = 0;
    localtime_r(&zero, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(table.FieldAsString("Cas"), expected);
}

// The fixture table is closed first. Create must then overwrite both a real table file and a file
// that is not a table, and each new table opens empty.
TEST_F(LocalTableTest, CreateReplacesAnyFileOfThatName) {
    AddProgram("Vantor");
    table.Close();
    WriteBytes(dir / "Podjetje.db", "not a table");
    for (const char* name : {"OBProgrami", "Podjetje"}) {
        TLocalTable fresh;
        fresh.DatabaseName = dir.path().string();
        fresh.TableName = name;
        fresh.CreateTable(kProgramFields, "Program");
        fresh.Open();
        EXPECT_TRUE(fresh.Eof()) << name;
    }
}

// Rejected definitions are an empty field list, a zero-size string, an empty name, two names
// differing only in case, and a key missing from the fields. Each raises before the old file is
// touched, so the earlier record survives.
TEST_F(LocalTableTest, BadDefinitionRaisesAndLeavesTheOldTable) {
    AddProgram("Vantor");
    table.Close();
    const std::vector<std::pair<std::vector<TFieldDef>, std::string>> cases = {
        {{}, ""},
        {{{"Program", TFieldType::String, 0, true}}, ""},
        {{{"", TFieldType::String, 10, true}}, ""},
        {{{"Program", TFieldType::String, 10, true}, {"PROGRAM", TFieldType::String, 5, true}}, ""},
        {kProgramFields, "Manjka"},
    };
    for (const auto& [fields, key] : cases) {
        EXPECT_THROW(table.CreateTable(fields, key), ELocalTable) << fields.size() << " " << key;
    }
    table.Open();
    EXPECT_EQ(Programs(), std::vector<std::string>{"Vantor"});
}

// With no DatabaseName, TableName carries the folder itself. A missing parent must raise rather
// than be created.
TEST_F(LocalTableTest, CreateInAMissingFolderRaisesAndWritesNothing) {
    TLocalTable other;
    other.TableName = dir / "missing/OBProgrami";
    EXPECT_THROW(other.CreateTable(kProgramFields), ELocalTable);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A full path ending in ".db" is used as it stands. Open already places the cursor on the first
// record, and the file bytes stay identical after closing.
TEST_F(LocalTableTest, ReadOnlyTableReadsAndRefusesToAppend) {
    AddProgram("Vantor");
    table.Close();
    const std::string before = ReadBytes(dir / "OBProgrami.db");
    TLocalTable readOnly;
    readOnly.TableName = dir / "OBProgrami.db";
    readOnly.ReadOnly = true;
    readOnly.Open();
    EXPECT_EQ(readOnly.FieldAsString("Program"), "Vantor");
    EXPECT_THROW(readOnly.Append(), ELocalTable);
    readOnly.Close();
    EXPECT_EQ(ReadBytes(dir / "OBProgrami.db"), before);
}

// Once closed, moving, writing and reading all raise instead of acting on stale state.
TEST_F(LocalTableTest, ClosedTableRefusesWork) {
    table.Close();
    EXPECT_FALSE(table.Active());
    EXPECT_THROW(table.First(), ELocalTable);
    EXPECT_THROW(table.Append(), ELocalTable);
    EXPECT_THROW(table.FieldAsString("Program"), ELocalTable);
}

// The company table, written by another program: opened read-only by its full path.
TEST(LocalTableForeign, CompanyTableMadeElsewhereIsRead) {
    TempDir dir;
    // The table has no key, so rows come back in the order they were inserted.
    MakeForeignFile(dir / "Podjetje.db",
                    "CREATE TABLE Podjetje (Podjetje TEXT, ServerName VARCHAR(30), "
                    "DatabaseName CHAR(30));"
                    "INSERT INTO Podjetje VALUES ('Kovač d.o.o.', '(LOCAL)', 'Kovac');"
                    "INSERT INTO Podjetje VALUES ('Žaga', 'srv', 'Zaga');");
    TLocalTable table;
    table.TableName = dir / "Podjetje.db";
    table.ReadOnly = true;
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        rows.push_back(table.FieldAsString("Podjetje") + "|" + table.FieldAsString("ServerName") +
                       "|" + table.FieldAsString("DatabaseName"));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Kovač d.o.o.|(LOCAL)|Kovac", "Žaga|srv|Zaga"}));
    // A column declared VARCHAR(30) reports Size 30.
    EXPECT_EQ(table.Fields()[1].Size, 30);
}

// A missing file or folder raises ETableNotFound. Anything else that is not a usable table raises
// ETableMalformed: plain text, an empty file, a file whose table is named differently from the
// file, a folder named like a table, or a path ending in '/'. Either way the message names the
// path and the table stays inactive.
TEST(LocalTableOpen, MissingOrMalformedTablesRaiseNamingTheFileAndStayClosed) {
    TempDir dir;
    WriteBytes(dir / "Besedilo.db", "Podjetje;Server;Baza\r\n");
    WriteBytes(dir / "Prazna.db", "");
    MakeForeignFile(dir / "Drugo.db", "CREATE TABLE Podjetje (Podjetje TEXT)");
    fs::create_directory(dir / "Mapa.db");
    struct Case {
        std::string path;
        bool notFound;
    };
    const Case cases[] = {
        {dir / "Podjetje.db", true},        {dir / "missing/Podjetje.db", true},
        {dir / "Besedilo.db", false},       {dir / "Prazna.db", false},
        {dir / "Drugo.db", false},          {dir / "Mapa.db", false},
        {dir.path().string() + "/", false},
    };
    for (const Case& c : cases) {
        TLocalTable table;
        table.TableName = c.path;
        table.ReadOnly = true;
        try {
            table.Open();
            ADD_FAILURE() << c.path << " opened";
        } catch (const ETableNotFound& e) {
            EXPECT_TRUE(c.notFound) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        } catch (const ETableMalformed& e) {
            EXPECT_FALSE(c.notFound) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_FALSE(table.Active());
    }
    // Opening never creates a file.
    EXPECT_FALSE(fs::exists(dir / "Podjetje.db"));
    // A failed open leaves the file's bytes unchanged.
    EXPECT_EQ(ReadBytes(dir / "Besedilo.db"), "Podjetje;Server;Baza\r\n");
}

// ".db" is added unless the name already ends in it in any letter case. An absolute name ignores
// the folder, '\\' becomes '/', a folder's trailing '/' is not doubled, and "/" stays as it is.
TEST(TableFilePath, FolderNameAndExtension) {
    struct Case {
        std::string folder;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"/tmp", "OBProgrami", "/tmp/OBProgrami.db"},
        {"/tmp/", "OBProgrami.db", "/tmp/OBProgrami.db"},
        {"/srv", "Podjetje.DB", "/srv/Podjetje.DB"},
        {"", "/etc/obnovnik/VantorError", "/etc/obnovnik/VantorError.db"},
        {"/tmp", "/srv/Podjetje.db", "/srv/Podjetje.db"},
        {"/srv\\data", "Podjetje", "/srv/data/Podjetje.db"},
        {"", "/srv\\Podjetje.db", "/srv/Podjetje.db"},
        {"", "/", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TableFilePath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
    }
    // The table name is the file name without its folder and its extension.
    EXPECT_EQ(TableNameOfFile("/srv/Podjetje.db"), "Podjetje");
}

} // namespace
} // namespace obnovnik
