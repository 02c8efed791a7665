/*
 * Checks how a bound result column turns into text and integers. MakeColumnBinding picks the C
 * type, the buffer size and whether the column is bound at all, all from the SQL type. The helpers
 * fill Buffer and Indicator for row 0 by hand, as a fetch would. ColumnText and ColumnInteger then
 * read that row back.
 */
#include "db/odbccolumn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace obnovnik {
namespace {

// The binding must be bound with an element exactly the size of the native type, and the Indicator
// holds that size as the fetched length.
template <class T>
TColumnBinding Bound(SQLSMALLINT sqlType, const T& value, bool isUnsigned = false) {
    TColumnBinding c = MakeColumnBinding("c", sqlType, 10, 0, SQL_NULLABLE, isUnsigned, 1);
    EXPECT_TRUE(c.Bound);
    EXPECT_EQ(c.ElementSize, sizeof(T));
    std::memcpy(c.Buffer.data(), &value, sizeof(T));
    c.Indicator[0] = sizeof(T);
    return c;
}

// Copies the text with its terminator, so the column size must leave room for the value.
TColumnBinding Text(const std::string& value, SQLULEN size) {
    TColumnBinding c = MakeColumnBinding("c", SQL_WCHAR, size, 0, SQL_NULLABLE, false, 1);
    std::memcpy(c.Buffer.data(), value.c_str(), value.size() + 1);
    c.Indicator[0] = static_cast<SQLLEN>(value.size());
    return c;
}

// A wide column is fetched as narrow text with four bytes per character plus a terminator: 30 × 4
// + 1 = 121.
TEST(OdbcColumn, TextBufferHoldsFourBytesPerCharacter) {
    const auto c = MakeColumnBinding("ime", SQL_WVARCHAR, 30, 0, SQL_NULLABLE, false, 1);
    EXPECT_EQ(c.CType, SQL_C_CHAR);
    EXPECT_EQ(c.ElementSize, 121u);
    // Text of unknown length (nvarchar(max)) is read in chunks, never bound to a short buffer.
    EXPECT_TRUE(MakeColumnBinding("m", SQL_WVARCHAR, 0, 0, SQL_NULLABLE, false, 1).Long);
    EXPECT_TRUE(MakeColumnBinding("m", SQL_WLONGVARCHAR, 1 << 30, 0, 1, false, 1).Long);
}

TEST(OdbcColumn, TrimmingOfPaddedText) {
    const auto c = Text("  DELAVNICA1   ", 20);
    EXPECT_EQ(ColumnText(c, 0, TStringTrimming::stTrimTrailing), "  DELAVNICA1");
    EXPECT_EQ(ColumnText(c, 0, TStringTrimming::stTrimLeading), "DELAVNICA1   ");
    EXPECT_EQ(ColumnText(c, 0, TStringTrimming::stTrimBoth), "DELAVNICA1");
    EXPECT_EQ(ColumnText(c, 0, TStringTrimming::stTrimNone), "  DELAVNICA1   ");
}

// SQL_NULL_DATA in the Indicator wins over whatever the buffer holds.
TEST(OdbcColumn, NullGivesEmptyTextAndZero) {
    auto c = Text("42", 5);
    c.Indicator[0] = SQL_NULL_DATA;
    EXPECT_EQ(ColumnText(c, 0, TStringTrimming::stTrimTrailing), "");
    EXPECT_EQ(ColumnInteger(c, 0), 0);
}

// After trimming spaces, the whole text must be a signed decimal that fits 32 bits. A trailing
// letter, a fraction or an overflow gives 0.
TEST(OdbcColumn, TextAsInteger) {
    EXPECT_EQ(ColumnInteger(Text("  51 ", 10), 0), 51);
    EXPECT_EQ(ColumnInteger(Text("-7", 10), 0), -7);
    EXPECT_EQ(ColumnInteger(Text("+7", 10), 0), 7);
    EXPECT_EQ(ColumnInteger(Text("5x", 10), 0), 0);
    EXPECT_EQ(ColumnInteger(Text("2.5", 10), 0), 0);
    EXPECT_EQ(ColumnInteger(Text("99999999999", 20), 0), 0);
}

TEST(OdbcColumn, NumbersAsTextAndInteger) {
    EXPECT_EQ(ColumnText(Bound<SQLSMALLINT>(SQL_SMALLINT, -51), 0, TStringTrimming::stTrimTrailing),
              "-51");
    EXPECT_EQ(ColumnInteger(Bound<SQLUSMALLINT>(SQL_SMALLINT, 65535, true), 0), 65535);
    EXPECT_EQ(ColumnInteger(Bound<SQLCHAR>(SQL_TINYINT, 200, true), 0), 200);
    EXPECT_EQ(
        ColumnText(Bound<SQLBIGINT>(SQL_BIGINT, 1234567890123), 0, TStringTrimming::stTrimTrailing),
        "1234567890123");
    EXPECT_EQ(ColumnText(Bound<SQLDOUBLE>(SQL_DECIMAL, 2.5), 0, TStringTrimming::stTrimTrailing),
              "2.5");
    EXPECT_EQ(ColumnInteger(Bound<SQLDOUBLE>(SQL_FLOAT, 2.5), 0), 2);
    EXPECT_EQ(ColumnInteger(Bound<SQLDOUBLE>(SQL_FLOAT, 3.5), 0), 4);
    EXPECT_EQ(ColumnInteger(Bound<SQLDOUBLE>(SQL_FLOAT, -1e300), 0), INT32_MIN);
}

// Fields are zero-padded, and the timestamp fraction is printed as nine digits of nanoseconds.
TEST(OdbcColumn, DatesAndTimesArePadded) {
    EXPECT_EQ(ColumnText(Bound(SQL_TYPE_DATE, SQL_DATE_STRUCT{2024, 3, 7}), 0,
                         TStringTrimming::stTrimTrailing),
              "2024-03-07");
    EXPECT_EQ(ColumnText(Bound(SQL_TYPE_TIME, SQL_TIME_STRUCT{9, 5, 0}), 0,
                         TStringTrimming::stTrimTrailing),
              "09:05:00");
    EXPECT_EQ(
        ColumnText(Bound(SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP_STRUCT{2024, 12, 1, 23, 4, 5, 120}), 0,
                   TStringTrimming::stTrimTrailing),
        "2024-12-01 23:04:05.000000120");
}

// A GUID is fetched as binary and gives no text. An unknown SQL type (-150) is left unbound and
// reads as empty text and 0.
TEST(OdbcColumn, BinaryAndUnknownTypesGiveNothing) {
    auto guid = MakeColumnBinding("g", SQL_GUID, 36, 0, SQL_NULLABLE, false, 1);
    EXPECT_EQ(guid.CType, SQL_C_BINARY);
    guid.Indicator[0] = 16;
    EXPECT_EQ(ColumnText(guid, 0, TStringTrimming::stTrimTrailing), "");
    auto other = MakeColumnBinding("x", -150, 8000, 0, SQL_NULLABLE, false, 1);
    EXPECT_FALSE(other.Bound);
    other.Indicator[0] = 0;
    EXPECT_EQ(ColumnText(other, 0, TStringTrimming::stTrimTrailing), "");
    EXPECT_EQ(ColumnInteger(other, 0), 0);
}

} // namespace
} // namespace obnovnik
