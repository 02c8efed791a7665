/*
 * Lists the data sources the driver manager knows through the shared environment, caching their
 * names and descriptions in two index-aligned vectors. The cache is filled lazily by DataSources
 * or DriverOf and is reread only after a type change or Refresh marks it stale. DriverOf returns
 * the description at the same index as the matching name, which SQLDataSources fills with the
 * driver's description.
 */
#include "db/odbcdirectory.h"

#include "db/odbcenv.h"
#include "db/odbcerrors.h"
#include "db/odbctext.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

namespace obnovnik {

void TODBCDirectory::setDataSourceType(TDataSourceType type) {
    type_ = type;
    // Changing the type only marks the cache stale; the driver manager is queried at the next
    // DataSources or DriverOf.
    stale_ = true;
}

void TODBCDirectory::setDataSource(const std::string& name) {
    const std::string trimmed = TrimBlanks(name);
    // An empty name is kept so the data source can be cleared; a non-empty name that SQLValidDSN
    // rejects leaves the previous value in place.
    if (trimmed.empty() || SQLValidDSN(trimmed.c_str())) {
        dataSource_ = trimmed;
    }
}

void TODBCDirectory::Read() {
    names_.clear();
    descriptions_.clear();
    SQLHENV henv = THenv::Instance().Handle();
    // The first call picks the scope (user, system or both); each later call uses SQL_FETCH_NEXT,
    // which continues in that same scope.
    SQLUSMALLINT direction = type_ == TDataSourceType::dsUser     ? SQL_FETCH_FIRST_USER
                             : type_ == TDataSourceType::dsSystem ? SQL_FETCH_FIRST_SYSTEM
                                                                  : SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[256] = {};
        SQLCHAR description[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSources(henv, direction, name, sizeof name, &nameLength,
                                            description, sizeof description, &descriptionLength);
        // SQL_NO_DATA ends the list; an error also ends it without raising, keeping the names read
        // so far.
        if (!Succeeded(rc)) {
            break;
        }
        // Names and descriptions are pushed together, so index i of one always belongs to index i
        // of the other.
        names_.emplace_back(reinterpret_cast<const char*>(name));
        descriptions_.emplace_back(reinterpret_cast<const char*>(description));
        direction = SQL_FETCH_NEXT;
    }
    // Set after the loop whatever ended it, so the list counts as fresh even when the enumeration
    // stopped on an error.
    stale_ = false;
}

const std::vector<std::string>& TODBCDirectory::DataSources() {
    if (stale_) {
        Read();
    }
    return names_;
}

std::string TODBCDirectory::DriverOf(std::string_view dataSource) {
    // Called for its side effect of rereading a stale list.
    DataSources();
    for (size_t i = 0; i < names_.size(); ++i) {
        if (SameAsciiText(names_[i], dataSource)) {
            return descriptions_[i];
        }
    }
    // An unknown name gives an empty string, not an exception.
    return "";
}

} // namespace obnovnik
