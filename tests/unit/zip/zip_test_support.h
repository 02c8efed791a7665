#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace obnovnik::test {

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
mode_t ModeOf(const std::string& path);
// Names in a folder and below it, relative and sorted.
std::vector<std::string> ListTree(const std::string& folder);

// Runs a shell command; its exit status. Output is dropped.
int Run(const std::string& command);
// Runs a shell command; its standard output.
std::string Capture(const std::string& command);
// Member names of an archive as Python's zipfile reads them, one per line, sorted.
std::string PythonNames(const std::string& archive);

// A member for an archive written byte by byte, so that tests can make what no packer makes.
struct CraftedMember {
    CraftedMember(std::string name_, std::string data_, bool deflate_ = false)
        : name(std::move(name_)), data(std::move(data_)), deflate(deflate_) {}
    std::string name;
    std::string data;
    bool deflate = false;
    uint8_t system = 3; // host system: 3 Unix, 0 MS-DOS
    uint32_t externalAttributes = 0100644u << 16;
    std::optional<uint64_t> declaredSize; // a lie about the unpacked size
    std::optional<uint32_t> crc;          // a lie about the CRC
};
std::string CraftZip(const std::vector<CraftedMember>& members);

// Names parameterised cases by their title field.
template <typename Case> std::string Title(const ::testing::TestParamInfo<Case>& param) {
    return param.param.title;
}

} // namespace obnovnik::test
