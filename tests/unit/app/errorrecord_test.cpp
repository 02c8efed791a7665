/*
 * Tests WriteErrorRecord, which appends one row per caught exception to a local table in the
 * folder of the settings file named by OBNOVNIK_REGISTRY. The fixture points that variable into a
 * fresh temporary folder, so each test starts with no table. Records reads the table back as one
 * text per row. The tests cover the field layout and defaults, cutting of long texts, silent
 * aborts, a foreign file at the table's path, unwritable paths, and Decrypt logging its own
 * failure.
 */
#include "app/errorrecord.h"

#include "app/stdproc.h"
#include "db/localtable.h"
#include "platform/codepage.h"

#include "../scoped_env.h"
#include "../temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <new>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

class ErrorRecordTest : public ::testing::Test {
protected:
    std::string TablePath() const { return dir / "VantorError.db"; }

    // Every record as "Operation|ExceptObject|Error".
    std::vector<std::string> Records() {
        TLocalTable table;
        table.TableName = TablePath();
        // Opened read-only; rows come back in the order they were written.
        table.ReadOnly = true;
        table.Open();
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            rows.push_back(table.FieldAsString("Operation") + "|" +
                           table.FieldAsString("ExceptObject") + "|" +
                           table.FieldAsString("Error"));
        }
        return rows;
    }

    TempDir dir;
    // Declared after dir because its value is built from dir, and members are constructed in
    // declaration order.
    ScopedEnv registry{"OBNOVNIK_REGISTRY", (dir / "registry.reg").c_str()};
};

TEST_F(ErrorRecordTest, RecordHoldsTheEightFields) {
    EXPECT_EQ(ErrorRecordTablePath(), TablePath());
    // Only the operation is given here, so this record carries the defaults for the form, control
    // and sender names.
    WriteErrorRecord(ECodePage("Besedilo ni veljavno"), "Decrypt");
    WriteErrorRecord(std::bad_alloc(), "ReplicateStr", "Main", "fPotDoTempa");

    TLocalTable table;
    table.TableName = TablePath();
    table.Open();
    std::vector<std::string> names;
    for (const auto& field : table.Fields()) {
        names.push_back(field.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Cas", "FormName", "ControlName", "SenderName",
                                               "Operation", "ExceptObject", "BuildNo", "Error"}));
    ASSERT_EQ(table.RecordCount(), 2u);
    // BuildNo is index 6 in the field order above and is stored as a small integer.
    EXPECT_EQ(table.Fields()[6].Type, TFieldType::SmallInt);
    table.First();
    // With no names given, FormName is "Main", ControlName is empty and SenderName is
    // "TApplication"; Cas holds 19 characters.
    EXPECT_EQ(table.FieldAsString("FormName"), "Main");
    EXPECT_EQ(table.FieldAsString("ControlName"), "");
    EXPECT_EQ(table.FieldAsString("SenderName"), "TApplication");
    EXPECT_EQ(table.FieldAsInteger("BuildNo"), 946);
    EXPECT_EQ(table.FieldAsString("Cas").size(), 19u);
    table.Next();
    EXPECT_EQ(table.FieldAsString("ControlName"), "fPotDoTempa");
    // ExceptObject holds the class name without namespace and Error the exception's message text,
    // so std::bad_alloc shows as "bad_alloc" with its own what() text.
    EXPECT_EQ(Records(), (std::vector<std::string>{"Decrypt|ECodePage|Besedilo ni veljavno",
                                                   "ReplicateStr|bad_alloc|std::bad_alloc"}));
}

// Error keeps its first 255 characters, Operation 30 and FormName 20; the rest is dropped without
// an error.
TEST_F(ErrorRecordTest, LongTextsAreCutToTheirFields) {
    const std::string message(300, 'x');
    WriteErrorRecord(Exception(message), std::string(40, 'o'), std::string(25, 'f'));
    TLocalTable table;
    table.TableName = TablePath();
    table.Open();
    EXPECT_EQ(table.FieldAsString("Error"), message.substr(0, 255));
    EXPECT_EQ(table.FieldAsString("Operation"), std::string(30, 'o'));
    EXPECT_EQ(table.FieldAsString("FormName"), std::string(20, 'f'));
}

TEST_F(ErrorRecordTest, SilentAbortWritesNothing) {
    WriteErrorRecord(EAbort(), "Decrypt");
    // An EAbort is a quiet cancel: not even an empty table file is created.
    EXPECT_FALSE(fs::exists(TablePath()));
}

// Foreign bytes at the table's path are renamed, byte for byte, to a name starting
// "VantorError.db." and ending ".bad". A new table holding only the new record takes their place,
// and exactly one such file must appear.
TEST_F(ErrorRecordTest, FileThatIsNotTheTableIsSetAsideNotDestroyed) {
    std::ofstream(TablePath(), std::ios::binary) << "tuja vsebina";
    WriteErrorRecord(Exception("napaka"), "StrZeroInt");
    EXPECT_EQ(Records(), std::vector<std::string>{"StrZeroInt|Exception|napaka"});
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("VantorError.db.") && name.ends_with(".bad")) {
            ++aside;
            std::ifstream in(entry.path(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tuja vsebina");
        }
    }
    EXPECT_EQ(aside, 1);
}

// Both failures are swallowed. The directory in the table's place survives untouched, and a
// settings path in a missing folder does not get that folder created.
TEST_F(ErrorRecordTest, NeverRaisesWhenTheTableCannotBeWritten) {
    // A folder of that name is left alone.
    fs::create_directory(TablePath());
    EXPECT_NO_THROW(WriteErrorRecord(Exception("napaka"), "Decrypt"));
    EXPECT_TRUE(fs::is_directory(TablePath()));
    // The settings file's folder does not exist.
    ScopedEnv elsewhere("OBNOVNIK_REGISTRY", (dir / "missing/registry.reg").c_str());
    EXPECT_NO_THROW(WriteErrorRecord(Exception("napaka"), "Decrypt"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ErrorRecordTest, DecryptThatFailsReturnsTheTextSoFarAndWritesARecord) {
    // With key 0 the second key's high byte is A4 (from 'A'), so 0x25 deciphers to 0x81, a byte
    // that Windows-1250 leaves unassigned.
    EXPECT_EQ(Decrypt(std::string("\x41\x25\x42", 3), 0), "A");
    // Besides returning the text decoded before the bad byte, Decrypt logs the failure itself,
    // with its own name as the operation and ECodePage as the class.
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].starts_with("Decrypt|ECodePage|")) << records[0];
}

// Namespaces are stripped from the program's own classes and from standard-library ones alike.
TEST(ExceptionTypeName, ClassNameWithoutNamespace) {
    EXPECT_EQ(ExceptionTypeName(Exception("x")), "Exception");
    EXPECT_EQ(ExceptionTypeName(ECodePage("x")), "ECodePage");
    EXPECT_EQ(ExceptionTypeName(EConvertError("x")), "EConvertError");
    EXPECT_EQ(ExceptionTypeName(std::runtime_error("x")), "runtime_error");
}

} // namespace
} // namespace obnovnik
