/*
 * Builds SqlMessage values for a few SQL Server errors, in the order number, state, severity,
 * text, with the caller's word spliced into the text. InformationMessage sets severity 0, so its
 * message is informational rather than an error.
 */
#include "sql_error.h"

namespace obnovnik::standin {

SqlMessage SyntaxError(const std::string& near) {
    return {102, 1, 15, "Incorrect syntax near '" + near + "'."};
}

SqlMessage UnclosedQuote(const std::string& rest) {
    return {105, 1, 15, "Unclosed quotation mark after the character string '" + rest + "'."};
}

SqlMessage DatabaseDoesNotExist(const std::string& name) {
    return {911, 1, 16,
            "Database '" + name +
                "' does not exist. Make sure that the name is entered correctly."};
}

SqlMessage UnknownProcedure(const std::string& name) {
    return {2812, 62, 16, "Could not find stored procedure '" + name + "'."};
}

SqlMessage InformationMessage(int32_t number, uint8_t state, const std::string& text) {
    return {number, state, 0, text};
}

} // namespace obnovnik::standin
