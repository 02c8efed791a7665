/*
 * Test helpers for archive tests: they write, read and list files, run shell commands and read
 * archives back through Python's zipfile. CraftZip builds a ZIP byte by byte from CraftedMember
 * values, so a test can declare sizes, CRCs, host systems and attributes that no packer would
 * write. Each member gets a local header followed by its data, and a matching central directory
 * entry that is collected separately. After the last member, the directory and an end record are
 * appended, and the end record points back to the directory.
 */
#include "zip_test_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace obnovnik::test {

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    // Parent folders are created first, so a test can name a nested path directly.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    // The mode is set after writing and replaces all permission bits, so the umask does not decide
    // the result.
    fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // Only the permission, setuid, setgid and sticky bits are kept; the file-type bits are
    // dropped. lstat reports a symlink's own mode, not its target's.
    return st.st_mode & 07777;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Paths are relative to `folder`, and directories are listed as well as files.
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    // Sorting makes the list independent of the order the iterator walks in.
    std::sort(names.begin(), names.end());
    return names;
}

int Run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // A command ended by a signal gives -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t n;
        // Only standard output is read; stderr goes wherever the caller's stderr goes.
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            out.append(buffer.data(), n);
        }
        ::pclose(pipe);
    }
    return out;
}

std::string PythonNames(const std::string& archive) {
    // If testzip finds a bad member, the assert raises before anything is printed, so the result
    // is empty.
    return Capture("/usr/bin/python3 -c 'import sys, zipfile; "
                   "z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                   "print(\"\\n\".join(sorted(z.namelist())), end=\"\")' '" +
                   archive + "'");
}

namespace {

void Put16(std::string& out, uint32_t v) {
    // Little-endian byte order, as ZIP requires: 0x1234 is written as 0x34 then 0x12.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

std::string RawDeflate(const std::string& data) {
    z_stream zs{};
    // A negative window size gives raw deflate with no zlib header or trailer, which is the form
    // ZIP method 8 stores.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call can finish the stream; the unused
    // tail is then cut off at total_out.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

std::string CraftZip(const std::vector<CraftedMember>& members) {
    std::string archive, directory;
    for (const auto& m : members) {
        const std::string packed = m.deflate ? RawDeflate(m.data) : m.data;
        // The CRC always covers the unpacked data unless the member supplies its own value.
        const uint32_t crc = m.crc.value_or(static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
        const uint64_t size = m.declaredSize.value_or(m.data.size());
        // Zip64 is chosen only from the declared size. A declaredSize of 5 GB, for example, puts
        // 0xFFFFFFFF in both size fields and moves the real sizes into a 16-byte extra field with
        // tag 1.
        const bool zip64 = size > 0xFFFFFFFFu;
        std::string extra;
        if (zip64) {
            Put16(extra, 1);
            Put16(extra, 16);
            Put64(extra, size);
            Put64(extra, packed.size());
        }
        // This is the start of this member's local header, which the central entry records.
        const auto offset = static_cast<uint32_t>(archive.size());
        const auto header = [&](std::string& out, bool central) {
            Put32(out, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                // Version made by: the host system in the high byte and 45 in the low byte.
                Put16(out, static_cast<uint32_t>(m.system) << 8 | 45);
            }
            Put16(out, zip64 ? 45 : 20);
            Put16(out, 0);
            Put16(out, m.deflate ? 8 : 0);
            Put16(out, 0);                          // time
            Put16(out, (46 << 9) | (12 << 5) | 12); // date: 2026-12-12
            Put32(out, crc);
            Put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(packed.size()));
            Put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
            Put16(out, static_cast<uint32_t>(m.name.size()));
            Put16(out, static_cast<uint32_t>(extra.size()));
            if (central) {
                Put16(out, 0); // comment
                Put16(out, 0); // disk
                Put16(out, 0); // internal attributes
                Put32(out, m.externalAttributes);
                Put32(out, offset);
            }
            out += m.name;
            out += extra;
        };
        // A local header is 30 bytes plus the name and extra field. A stored member named "a" with
        // 3 bytes therefore ends at offset 34.
        header(archive, false);
        archive += packed;
        header(directory, true);
    }
    // The central directory starts right after the last member's data.
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    // The end record is 22 bytes: two zero disk numbers, the entry count twice, the directory
    // size, its offset and a zero comment length.
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<uint32_t>(members.size()));
    Put16(archive, static_cast<uint32_t>(members.size()));
    Put32(archive, static_cast<uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, 0);
    return archive;
}

} // namespace obnovnik::test
