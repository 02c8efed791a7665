#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obnovnik {

enum class TDataSourceType { dsDefault, dsUser, dsSystem };

// The data sources the driver manager knows, with the driver each one uses.
class TODBCDirectory {
public:
    bool Prompt = false;
    std::string Driver;
    std::string UserName;
    std::string Password;
    std::vector<std::string> Attributes;

    TDataSourceType DataSourceType() const { return type_; }
    void setDataSourceType(TDataSourceType type);

    const std::string& DataSource() const { return dataSource_; }
    // Trimmed; kept only when empty or a valid data source name, else ignored.
    void setDataSource(const std::string& name);

    // The lists are read again at the next use.
    void Refresh() { stale_ = true; }
    // The data source names. Throws EODBC when the environment cannot be set up.
    const std::vector<std::string>& DataSources();
    // The driver of that data source (any letter case), empty when there is none.
    std::string DriverOf(std::string_view dataSource);

private:
    void Read();

    TDataSourceType type_ = TDataSourceType::dsDefault;
    std::string dataSource_;
    std::vector<std::string> names_;
    std::vector<std::string> descriptions_;
    bool stale_ = true;
};

} // namespace obnovnik
