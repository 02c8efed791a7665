/*
 * Checks that TranslateSqlText turns each :name parameter into ? and collects the names in the
 * order they appear, while quoted literals and bracketed identifiers pass through untouched and a
 * colon with no name after it throws EODBCUsage. It also checks that CollectDiagnostics, given a
 * null statement handle, yields exactly one fixed record whose text depends only on the return
 * code, and that EODBC built from that record reports the same text and code.
 */
#include "db/odbcerrors.h"
#include "db/odbcsqltext.h"

#include <sqlext.h>

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

// One translation case: the input text, the text expected back, and the parameter names expected
// in order of appearance.
struct TextCase {
    const char* sql;
    const char* translated;
    std::vector<std::string> names;
};

class OdbcSqlText : public ::testing::TestWithParam<TextCase> {};

TEST_P(OdbcSqlText, Translates) {
    // The list starts empty, so the comparison below sees exactly what the call added and in what
    // order, e.g. Ime_1 before b2.
    std::vector<std::string> names;
    EXPECT_EQ(TranslateSqlText(GetParam().sql, names), GetParam().translated);
    EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcSqlText,
    ::testing::Values(
        TextCase{"select @@servername,@@spid", "select @@servername,@@spid", {}},
        // A drive letter inside a literal is no parameter, also after a doubled quote.
        TextCase{"BACKUP DATABASE [x] TO DISK='c:\\Kestrom\\Backup\\x.bak'",
                 "BACKUP DATABASE [x] TO DISK='c:\\Kestrom\\Backup\\x.bak'",
                 {}},
        TextCase{"select 'it''s c:x' where a=:Ime_1 and b = :b2",
                 "select 'it''s c:x' where a=? and b = ?",
                 {"Ime_1", "b2"}},
        // The name stops at the first character outside 0-9, @-Z, _, a-z.
        TextCase{"x=:a.b;y=:@z-1", "x=?.b;y=?-1", {"a", "@z"}},
        // A bracketed name is copied whole, quotes and colons included.
        TextCase{"RESTORE DATABASE [a'b:c]]d] FROM DISK='c:\\x.bak'",
                 "RESTORE DATABASE [a'b:c]]d] FROM DISK='c:\\x.bak'",
                 {}}));

// In each text a colon is followed by no name character: at the end, before a space, or before a
// second colon.
TEST(OdbcSqlTextErrors, BareColonIsRejected) {
    for (const char* sql : {"select 1 :", "select : x", "a=::b"}) {
        std::vector<std::string> names;
        try {
            TranslateSqlText(sql, names);
            // Reached only when the call returned instead of throwing, which fails the case.
            ADD_FAILURE() << sql;
        } catch (const EODBCUsage& e) {
            EXPECT_STREQ(e.what(), "Invalid parameter token in SQL statement.") << sql;
        }
    }
}

// The fixed texts that stand in when the driver has no records to give.
struct DiagCase {
    // The return code passed in, and the single message expected for it.
    SQLRETURN rc;
    const char* message;
};

class OdbcFallbackDiagnostics : public ::testing::TestWithParam<DiagCase> {};

TEST_P(OdbcFallbackDiagnostics, OneFixedRecord) {
    // With no driver handle to ask, the test expects one record with an empty state and a zero
    // native error, its text chosen by rc alone.
    const auto errors = CollectDiagnostics(SQL_HANDLE_STMT, SQL_NULL_HSTMT, GetParam().rc);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].State, "");
    EXPECT_EQ(errors[0].NativeError, 0);
    EXPECT_EQ(errors[0].Message, GetParam().message);
    // Built with no owner object, the exception must still give back the record's text and the
    // return code unchanged.
    const EODBC e(nullptr, TODBCOwnerKind::Statement, GetParam().rc, errors);
    EXPECT_EQ(e.Message(), GetParam().message);
    EXPECT_EQ(e.ReturnCode(), GetParam().rc);
}

// A code with no text of its own gets a generic message naming its number, 99 for SQL_NEED_DATA.
INSTANTIATE_TEST_SUITE_P(Cases, OdbcFallbackDiagnostics,
                         ::testing::Values(DiagCase{SQL_ERROR, "Unable to Retrieve ODBC Error"},
                                           DiagCase{SQL_INVALID_HANDLE, "Invalid ODBC Handle"},
                                           DiagCase{SQL_NO_DATA, "No Data Found"},
                                           DiagCase{SQL_NEED_DATA, "ODBC Return Code 99"}));

} // namespace
} // namespace obnovnik
