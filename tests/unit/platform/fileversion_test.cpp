#include "platform/fileversion.h"

#include "../temp_dir.h"

#include "fixtures/elf_writer.h"
#include "fixtures/pe_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace obnovnik {
namespace {

using fixtures::BuildElf;
using fixtures::BuildPe;
using fixtures::ElfLayout;
using fixtures::ElfSpec;
using fixtures::PeSpec;

// The outcome of one call; version and build hold whatever ReadFileVersion left in them.
struct Result {
    bool ok;
    std::string version;
    std::string build;
};

// Presetting both strings to "unset" lets ExpectNone prove that a failing read overwrites them
// with "0" instead of leaving them untouched.
Result Read(const std::filesystem::path& path) {
    Result r{false, "unset", "unset"};
    r.ok = ReadFileVersion(path.string(), r.version, r.build);
    return r;
}

// A failed read must report false and reset both outputs to "0", never leaving partial numbers
// behind.
void ExpectNone(const Result& r, const std::string& what) {
    EXPECT_FALSE(r.ok) << what;
    EXPECT_EQ(r.version, "0") << what;
    EXPECT_EQ(r.build, "0") << what;
}

// A damaged file either still gives 3.10.2.517 or nothing at all.
void ExpectOutcome(const Result& r, bool ok, const std::string& what) {
    // Success is compared with kVersion as the reader splits it: the first three numbers joined by
    // dots, and the fourth on its own.
    if (ok) {
        EXPECT_TRUE(r.ok && r.version == "3.10.2" && r.build == "517") << what;
    } else {
        ExpectNone(r, what);
    }
}

// Writes the bytes to a file in folder, replacing any earlier file of that name, so that loops can
// reuse one path.
std::filesystem::path Write(const TempDir& folder, const std::string& name,
                            const std::vector<uint8_t>& bytes) {
    const auto path = folder.path() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checks the stream after close, so a failed write or flush is reported against the path.
    EXPECT_TRUE(out) << path;
    return path;
}

// Standard output of a command and its exit status.
std::pair<int, std::string> RunCommand(const std::string& command) {
    // The unique_ptr runs pclose on every early return; on the normal path it is released and
    // closed by hand so the status can be kept.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return {-1, ""};
    }
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    // pclose returns the shell's wait status, which is 0 only when the command exited with 0; the
    // -1 above means popen itself failed.
    const int status = ::pclose(pipe.release());
    return {status, out};
}

// Checks for an executable file, so tests can skip when their outside tool is absent.
bool Exists(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Every PE and ELF case that carries a version uses these numbers, so ExpectOutcome can compare
// against fixed strings.
constexpr FileVersionNumbers kVersion{3, 10, 2, 517};

// --- PE files -------------------------------------------------------------------------------

struct PeCase {
    const char* name;
    PeSpec layout;
    bool ok;
    const char* version;
    const char* build;
};

// Makes gtest print the case name for a failing parameter instead of a byte dump of the struct.
void PrintTo(const PeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileVersionPe : public testing::TestWithParam<PeCase> {};

TEST_P(FileVersionPe, ReadsTheFixedFileInformation) {
    const auto& c = GetParam();
    TempDir folder;
    const auto r = Read(Write(folder, "Program.exe", BuildPe(c.layout).bytes));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.build, c.build);
}

// pefile, an independent reader, must see a valid file with the version the writer put in.
TEST_P(FileVersionPe, WriterAgreesWithPefile) {
    const auto& c = GetParam();
    // Skips rather than fails when python3 is missing or cannot import pefile; the exit status of
    // the import probe decides.
    if (!Exists("/usr/bin/python3") ||
        RunCommand("/usr/bin/python3 -c 'import pefile' 2>/dev/null").first != 0) {
        GTEST_SKIP() << "python3-pefile is not installed";
    }
    TempDir folder;
    const auto file = Write(folder, "Program.exe", BuildPe(c.layout).bytes);
    // The script is written through Write like any fixture file; an immediately invoked lambda
    // turns its text into bytes.
    const auto script = Write(folder, "check.py", [] {
        const std::string text = "import sys, pefile\n"
                                 "pe = pefile.PE(sys.argv[1])\n"
                                 "info = getattr(pe, 'VS_FIXEDFILEINFO', None)\n"
                                 "v = '%d %d' % (info[0].FileVersionMS, info[0].FileVersionLS)"
                                 " if info else 'none'\n"
                                 // byte statistics say nothing of a file this small
                                 "w = [w for w in pe.get_warnings() if 'makes up' not in w]\n"
                                 "print(hex(pe.OPTIONAL_HEADER.Magic), v, w)\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    // The script's stderr is merged into out, so a Python traceback shows up in the failure
    // message when the status is nonzero.
    const auto [status, out] =
        RunCommand("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' 2>&1");
    ASSERT_EQ(status, 0) << out;
    // pefile prints the optional header magic in hex, which tells PE32 apart from PE32+.
    std::string expected = c.layout.pe32Plus ? "0x20b " : "0x10b ";
    if (c.layout.version) {
        const auto& v = *c.layout.version;
        expected += std::to_string(uint32_t{v.major} << 16 | v.minor) + " " +
                    std::to_string(uint32_t{v.release} << 16 | v.build);
    } else {
        expected += "none";
    }
    // The warning list must be empty after filtering, so pefile must find nothing else to complain
    // about in what the writer produced.
    EXPECT_EQ(out, expected + " []\n");
}

// The largest case shows that each 16-bit part prints in full as 65535. The zero case shows that a
// version of all zeros still counts as found. Without a version resource the read fails for both
// header kinds.
INSTANTIATE_TEST_SUITE_P(
    Files, FileVersionPe,
    testing::Values(PeCase{"Pe32", {false, kVersion}, true, "3.10.2", "517"},
                    PeCase{"Pe32Plus", {true, kVersion}, true, "3.10.2", "517"},
                    PeCase{"Pe32Largest",
                           {false, FileVersionNumbers{65535, 65535, 65535, 65535}},
                           true,
                           "65535.65535.65535",
                           "65535"},
                    PeCase{"Pe32PlusZero", {true, FileVersionNumbers{}}, true, "0.0.0", "0"},
                    PeCase{"Pe32NoVersion", {false, std::nullopt}, false, "0", "0"},
                    PeCase{"Pe32PlusNoVersion", {true, std::nullopt}, false, "0", "0"}),
    [](const auto& p) { return std::string(p.param.name); });

// The damage step patches the built file in place through its layout offsets; ok says whether the
// full version must still be read afterwards.
struct PeDamage {
    const char* name;
    std::function<void(fixtures::PeFile&)> damage;
    bool ok; // still readable
};

// Stores the value little-endian. vector::at throws out_of_range when an offset lies beyond the
// file, so a wrong layout offset stops the test instead of writing past the buffer.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Stores a 16-bit value little-endian, with the same bounds check.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

TEST(FileVersionPeDamage, GivesFalseWithoutReadingOutsideTheFile) {
    // The high bit of a resource entry's offset field marks it as pointing at a subdirectory
    // rather than at a data entry, so sub | n aims the entry at offset n in the resource section.
    constexpr uint32_t sub = 0x80000000;
    // Offsets follow the PE layout. peHeader + 6 is the section count, + 20 the optional header
    // size and + 24 its magic. sectionTable + 40 is the second section header, where + 16 and + 20
    // hold the raw size and raw offset. dataEntry holds the RVA, then the size. A size of 91 is
    // one byte short of the 92 needed by the version block header, its key and the 52-byte fixed
    // information, whose signature sits at versionInfo + 40.
    const PeDamage cases[] = {
        {"new header past the end",
         [](auto& f) { Put32(f.bytes, f.layout.dosNewHeaderField, 0xfffffff0); }, false},
        {"new header inside the DOS header",
         [](auto& f) { Put32(f.bytes, f.layout.dosNewHeaderField, 4); }, false},
        {"huge section count", [](auto& f) { Put16(f.bytes, f.layout.peHeader + 6, 0xffff); },
         false},
        {"huge optional header", [](auto& f) { Put16(f.bytes, f.layout.peHeader + 20, 0xffff); },
         false},
        {"optional header too small for the resource entry",
         [](auto& f) { Put16(f.bytes, f.layout.peHeader + 20, 100); }, false},
        {"unknown optional header", [](auto& f) { Put16(f.bytes, f.layout.peHeader + 24, 0x107); },
         false},
        {"two data directories only",
         [](auto& f) { Put32(f.bytes, f.layout.resourceDirectory - 20, 2); }, false},
        {"no resource directory",
         [](auto& f) {
             // A zero RVA and a zero size mean the file declares no resources at all.
             Put32(f.bytes, f.layout.resourceDirectory, 0);
             Put32(f.bytes, f.layout.resourceDirectory + 4, 0);
         },
         false},
        {"resource RVA past the end",
         [](auto& f) { Put32(f.bytes, f.layout.resourceDirectory, 0x7ffffff0); }, false},
        {"resource RVA in no section",
         [](auto& f) { Put32(f.bytes, f.layout.resourceDirectory, 0x2800); }, false},
        {"section data past the end",
         [](auto& f) { Put32(f.bytes, f.layout.sectionTable + 40 + 20, 0xfffffe00); }, false},
        {"section data longer than the file",
         [](auto& f) { Put32(f.bytes, f.layout.sectionTable + 40 + 16, 0x7fffffff); }, false},
        {"empty section with its data offset past the end",
         [](auto& f) {
             // A section with zero raw size is not read, so its data offset past the end must not
             // fail the file; the version must still be read.
             Put32(f.bytes, f.layout.sectionTable + 16, 0);
             Put32(f.bytes, f.layout.sectionTable + 20, 0xfffffe00);
         },
         true},
        {"type directory pointing at itself",
         [](auto& f) { Put32(f.bytes, f.layout.resourceSection + 20, sub); }, false},
        {"name directory pointing at itself",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 4, sub | 0x18); }, false},
        {"name directory pointing at the root",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 4, sub); }, false},
        {"language level without a data entry",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 4 + 24, sub | 0x30); }, false},
        {"name level leading to a data entry",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 4, 0x48); }, false},
        {"huge entry counts",
         [](auto& f) { Put32(f.bytes, f.layout.resourceSection + 12, 0xffffffff); }, false},
        {"subdirectory offset past the end",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 4, sub | 0x7ffffff0); }, false},
        {"huge data size", [](auto& f) { Put32(f.bytes, f.layout.dataEntry + 4, 0xfffffff0); },
         false},
        {"data RVA at the top of the address space",
         [](auto& f) { Put32(f.bytes, f.layout.dataEntry, 0xfffffff8); }, false},
        {"data size too small for the fixed information",
         [](auto& f) { Put32(f.bytes, f.layout.dataEntry + 4, 91); }, false},
        {"block longer than the data",
         [](auto& f) { Put16(f.bytes, f.layout.versionInfo, 0xffff); }, false},
        {"no fixed information", [](auto& f) { Put16(f.bytes, f.layout.versionInfo + 2, 0); },
         false},
        {"another key", [](auto& f) { Put16(f.bytes, f.layout.versionInfo + 6, u'X'); }, false},
        {"wrong signature", [](auto& f) { Put32(f.bytes, f.layout.versionInfo + 40, 0xfeef04bc); },
         false},
        {"a name other than 1 is taken when alone",
         [](auto& f) { Put32(f.bytes, f.layout.nameEntry, 7); }, true},
        {"another language", [](auto& f) { Put32(f.bytes, f.layout.nameEntry + 24, 0x0424); },
         true},
    };
    // One folder and one path serve all cases, because Write replaces the file each time. Each
    // case starts from a fresh build, so damage never accumulates.
    TempDir folder;
    for (const bool pe32Plus : {false, true}) {
        for (const auto& c : cases) {
            auto file = BuildPe({pe32Plus, kVersion});
            c.damage(file);
            const auto r = Read(Write(folder, "Program.exe", file.bytes));
            ExpectOutcome(r, c.ok, c.name);
        }
    }
}

// Every prefix of a valid file is a truncated program, which the loader would refuse too.
TEST(FileVersionPeDamage, EveryTruncationGivesFalse) {
    TempDir folder;
    for (const bool pe32Plus : {false, true}) {
        const auto bytes = BuildPe({pe32Plus, kVersion}).bytes;
        const auto path = Write(folder, "Program.exe", bytes);
        ASSERT_TRUE(Read(path).ok);
        std::vector<size_t> wrong;
        // Counts down from size - 1 to 0, because length-- > 0 decrements before the body runs; a
        // 3-byte file is cut to 2, then 1, then 0 bytes.
        for (size_t length = bytes.size(); length-- > 0;) {
            std::filesystem::resize_file(path, length);
            const auto r = Read(path);
            if (r.ok || r.version != "0" || r.build != "0") {
                wrong.push_back(length);
            }
        }
        // gtest builds the streamed message only when the expectation fails, so wrong.front() is
        // reached only when the list has entries. Since the list is filled from the longest length
        // down, front() is the longest bad length.
        EXPECT_TRUE(wrong.empty())
            << wrong.size() << " lengths read, the longest " << wrong.front();
    }
}

// --- ELF files ------------------------------------------------------------------------------

TEST(FileVersionElf, ReadsTheNoteOfThisProgram) {
    const std::string project = OBNOVNIK_VERSION; // major.minor.release.build
    const auto r = Read("/proc/self/exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.version, project.substr(0, project.rfind('.')));
    EXPECT_EQ(r.build, project.substr(project.rfind('.') + 1));
}

// The ElfSpec fields, as the case names show, are: 64-bit class, version numbers or none, a
// program header table, and a section table.
struct ElfCase {
    const char* name;
    ElfSpec layout;
    bool ok;
};

void PrintTo(const ElfCase& c, std::ostream* os) {
    *os << c.name;
}

class FileVersionElfFiles : public testing::TestWithParam<ElfCase> {};

// The single-table cases show that the note is found through program headers alone or through
// sections alone; without a note the read fails.
TEST_P(FileVersionElfFiles, FindsTheNoteByName) {
    const auto& c = GetParam();
    TempDir folder;
    const auto r = Read(Write(folder, "program", BuildElf(c.layout).bytes));
    ExpectOutcome(r, c.ok, c.name);
}

// readelf, an independent reader, must list the note the writer put in.
TEST_P(FileVersionElfFiles, WriterAgreesWithReadelf) {
    const auto& c = GetParam();
    if (!Exists("/usr/bin/readelf")) {
        GTEST_SKIP() << "readelf is not installed";
    }
    TempDir folder;
    const auto file = Write(folder, "program", BuildElf(c.layout).bytes);
    const auto [status, out] = RunCommand("/usr/bin/readelf -nW '" + file.string() + "' 2>&1");
    ASSERT_EQ(status, 0) << out;
    // readelf's listing must contain GNU and no warning, so an outside reader finds the writer's
    // headers and notes well formed.
    EXPECT_NE(out.find("GNU"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    // The version note counts as listed only when both its name and its description bytes appear,
    // and it must be listed exactly when the spec has a version.
    const bool listed = out.find("FileVersion") != std::string::npos &&
                        out.find("03 00 0a 00 02 00 05 02") != std::string::npos;
    EXPECT_EQ(listed, c.layout.version.has_value()) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileVersionElfFiles,
    testing::Values(ElfCase{"Elf64", {true, kVersion, true, true}, true},
                    ElfCase{"Elf32", {false, kVersion, true, true}, true},
                    ElfCase{"Elf64ProgramHeadersOnly", {true, kVersion, true, false}, true},
                    ElfCase{"Elf32ProgramHeadersOnly", {false, kVersion, true, false}, true},
                    ElfCase{"Elf64SectionsOnly", {true, kVersion, false, true}, true},
                    ElfCase{"Elf32SectionsOnly", {false, kVersion, false, true}, true},
                    ElfCase{"Elf64WithoutNote", {true, std::nullopt, true, true}, false},
                    ElfCase{"Elf32WithoutNote", {false, std::nullopt, true, true}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Unlike the PE table, the damage step gets the raw bytes, the layout and the class, because
// header field offsets differ between 32- and 64-bit files.
struct ElfDamage {
    const char* name;
    ElfSpec layout;
    std::function<void(std::vector<uint8_t>&, const ElfLayout&, bool elf64)> damage;
    bool ok; // still readable, through the other table
};

TEST(FileVersionElfDamage, GivesFalseWithoutReadingOutsideTheFile) {
    const ElfSpec both64{true, kVersion, true, true};
    const ElfSpec both32{false, kVersion, true, true};
    const ElfSpec sections64{true, kVersion, false, true};
    const ElfSpec program64{true, kVersion, true, false};
    // Offsets of the header fields: program table, section table, their entry sizes and counts.
    const auto phoff = [](bool e64) { return e64 ? size_t{32} : size_t{28}; };
    const auto shoff = [](bool e64) { return e64 ? size_t{40} : size_t{32}; };
    const auto sizes = [](bool e64) { return e64 ? size_t{54} : size_t{42}; };
    // An ELF64 program header holds the file offset at + 8 and the file size at + 32, patched here
    // as low and high 32-bit halves at + 32 and + 36. A section header holds its size at + 32 and
    // its info field at + 44. When the program count is 0xffff or the section count is 0, the real
    // count is read from the first section header.
    const ElfDamage cases[] = {
        {"name size at the top", both64,
         [](auto& b, const auto& l, bool) { Put32(b, l.versionNote, 0xffffffff); }, false},
        {"description size at the top", both64,
         [](auto& b, const auto& l, bool) { Put32(b, l.versionNote + 4, 0xffffffff); }, false},
        {"short description", both64,
         [](auto& b, const auto& l, bool) { Put32(b, l.versionNote + 4, 4); }, false},
        {"other name", both64,
         [](auto& b, const auto& l, bool) { b.at(l.versionNote + 12 + 10) = 'N'; }, false},
        {"name without its zero", both32,
         [](auto& b, const auto& l, bool) { Put32(b, l.versionNote, 11); }, false},
        {"other note type", both64,
         [](auto& b, const auto& l, bool) { Put32(b, l.versionNote + 8, 7); }, true},
        {"program table past the end", both64,
         [&](auto& b, const auto&, bool e) { Put32(b, phoff(e), 0xfffffff0); }, true},
        {"section table past the end", both32,
         [&](auto& b, const auto&, bool e) { Put32(b, shoff(e), 0xfffffff0); }, true},
        {"both tables past the end", both64,
         [&](auto& b, const auto&, bool e) {
             // With both tables pointing outside the file, no path to the note remains, unlike the
             // single-table cases just above, which still read.
             Put32(b, phoff(e), 0xfffffff0);
             Put32(b, shoff(e), 0xfffffff0);
         },
         false},
        {"program entry size too small", program64,
         [&](auto& b, const auto&, bool e) { Put16(b, sizes(e), 8); }, false},
        {"huge program count", program64,
         [&](auto& b, const auto&, bool e) { Put16(b, sizes(e) + 2, 0xfffe); }, false},
        {"program count in the first section", both64,
         [&](auto& b, const auto& l, bool) {
             // An extended program count of 0xffffffff leaves the program table unusable, but the
             // section table still leads to the note.
             Put16(b, sizes(true) + 2, 0xffff);
             Put32(b, l.noteSectionHeader - 64 + 44, 0xffffffff);
         },
         true},
        {"note area size at the top", both64,
         [](auto& b, const auto& l, bool) {
             // All 64 bits of the note segment's size are set; the read still succeeds through the
             // section table.
             Put32(b, l.noteProgramHeader + 32, 0xffffffff);
             Put32(b, l.noteProgramHeader + 36, 0xffffffff);
         },
         true},
        {"note area past the end", program64,
         [](auto& b, const auto& l, bool) { Put32(b, l.noteProgramHeader + 8, 0x7ffffff0); },
         false},
        {"section count in the first section, huge", sections64,
         [&](auto& b, const auto& l, bool) {
             // A section count of 0 in the file header sends the reader to the first section
             // header's size field, which is huge here. With no program table to fall back on, the
             // read fails.
             Put16(b, sizes(true) + 6, 0);
             Put32(b, l.noteSectionHeader - 64 + 32, 0xffffffff);
         },
         false},
        {"section count in the first section", sections64,
         [&](auto& b, const auto& l, bool) {
             // The same redirection with a small count of 3 is followed, and the note is still
             // found.
             Put16(b, sizes(true) + 6, 0);
             Put32(b, l.noteSectionHeader - 64 + 32, 3);
         },
         true},
        {"section note size at the top", sections64,
         [](auto& b, const auto& l, bool) { Put32(b, l.noteSectionHeader + 32, 0xffffffff); },
         false},
        {"unknown class", both64, [](auto& b, const auto&, bool) { b.at(4) = 3; }, false},
        {"big-endian", both64, [](auto& b, const auto&, bool) { b.at(5) = 2; }, false},
    };
    // Each case builds its own spec and damages a fresh copy, so no case affects the next.
    TempDir folder;
    for (const auto& c : cases) {
        auto file = BuildElf(c.layout);
        c.damage(file.bytes, file.layout, c.layout.elf64);
        const auto r = Read(Write(folder, "program", file.bytes));
        ExpectOutcome(r, c.ok, c.name);
    }
}

// The note is found as long as its bytes are in the file, whatever follows it was cut off.
TEST(FileVersionElfDamage, TruncationBeforeTheNoteEndGivesFalse) {
    TempDir folder;
    for (const bool elf64 : {false, true}) {
        const auto file = BuildElf({elf64, kVersion, true, true});
        const auto path = Write(folder, "program", file.bytes);
        std::vector<size_t> wrong;
        for (size_t length = file.bytes.size(); length-- > 0;) {
            std::filesystem::resize_file(path, length);
            const auto r = Read(path);
            // A file cut at or after notesEnd still holds every note byte and must read in full.
            // Any shorter file must fail with "0" strings, whichever table survives.
            const bool whole = length >= file.layout.notesEnd;
            if (r.ok != whole || (!whole && (r.version != "0" || r.build != "0"))) {
                wrong.push_back(length);
            }
        }
        EXPECT_TRUE(wrong.empty())
            << wrong.size() << " wrong lengths, the longest " << wrong.front();
    }
}

// --- Other files ----------------------------------------------------------------------------

TEST(FileVersionOther, NoExecutableGivesFalse) {
    TempDir folder;
    // The text starts with the two letters a PE file begins with, so a check of those bytes alone
    // would let it through.
    const std::string text = "MZ is how a Windows program begins; this is a letter.\n";
    const std::vector<uint8_t> letter(text.begin(), text.end());
    const auto fifo = folder.path() / "pipe";
    // Nothing ever writes to this pipe; reading it must still end in false rather than in a
    // version.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // These paths name no regular executable: an absent file, an empty one, plain text, a bare
    // two-byte signature, a folder, a pipe and the empty path. Each must give false and "0"
    // strings.
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"missing file", folder.path() / "missing.exe"},
        {"empty file", Write(folder, "empty.exe", {})},
        {"text file", Write(folder, "letter.txt", letter)},
        {"two bytes", Write(folder, "mz.exe", {'M', 'Z'})},
        {"directory", folder.path()},
        {"named pipe", fifo},
        {"empty path", ""},
    };
    for (const auto& [what, path] : cases) {
        ExpectNone(Read(path), what);
    }
}

// --- Programs that run here ------------------------------------------------------------------

TEST(RunsHere, OnlyAnElfProgramOfThisMachine) {
    TempDir folder;
    // The first 20 bytes of the running program supply its machine field in bytes 18 and 19, so
    // the fixtures match the machine the tests run on.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    char selfHeader[20] = {};
    ASSERT_TRUE(self.read(selfHeader, sizeof selfHeader));
    // A versioned program file of this machine's type, changed at one byte per case.
    const auto program = [&](size_t at, uint8_t value) {
        auto bytes = BuildElf(ElfSpec{true, FileVersionNumbers{1, 0, 0, 121}, true, true}).bytes;
        bytes[18] = static_cast<uint8_t>(selfHeader[18]);
        bytes[19] = static_cast<uint8_t>(selfHeader[19]);
        // An at of 0 means the program stays unchanged; no case patches byte 0.
        if (at != 0) {
            bytes[at] = value;
        }
        return bytes;
    };
    const uint8_t otherMachine = selfHeader[18] == 62 ? 183 : 62; // aarch64 or x86-64
    const std::string script = "#!/bin/sh\necho\n";
    const auto windows = BuildPe(PeSpec{false, FileVersionNumbers{1, 0, 0, 121}}).bytes;
    // Byte 16 is the ELF file type: 3 is a position-independent executable and 1 a relocatable
    // object. Byte 4 set to 1 makes the 64-bit file claim the 32-bit class, and byte 5 set to 2
    // claims big-endian order.
    const std::pair<std::string, bool> cases[] = {
        {Write(folder, "native", program(0, 0)), true},
        {Write(folder, "position-independent", program(16, 3)), true},
        {Write(folder, "object-file", program(16, 1)), false},
        {Write(folder, "other-machine", program(18, otherMachine)), false},
        {Write(folder, "other-class", program(4, 1)), false},
        {Write(folder, "big-endian", program(5, 2)), false},
        {Write(folder, "windows.exe", windows), false},
        {Write(folder, "script", std::vector<uint8_t>(script.begin(), script.end())), false},
        {Write(folder, "truncated", std::vector<uint8_t>{0x7f, 'E', 'L', 'F', 2, 1}), false},
        {folder.path() / "missing", false},
        {folder.path(), false},
        {"/proc/self/exe", true},
    };
    // Only the unchanged program, its position-independent variant and /proc/self/exe are expected
    // to run here. Every other path must give false: an object file, another machine, the other
    // class, big-endian order, a PE file, a script, a truncated header, a missing path and a
    // folder.
    for (const auto& [path, runs] : cases) {
        EXPECT_EQ(RunsHere(path), runs) << path;
    }
}

} // namespace
} // namespace obnovnik
