// Packs, tests and unpacks 200 MiB of program-like files with TMhZip and with Info-ZIP's
// zip and unzip, each operation in a process of its own, and prints wall time and peak
// memory. Test and unpack read the same archive (Info-ZIP's) so that both read equal data.
#include "traced_run.h"
#include "zip/mhzip.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 40;
constexpr size_t kFileSize = 5 << 20;
constexpr size_t kBlock = 64 << 10;
constexpr int kRounds = 3;

// Program-like content: machine-code-like runs from a small vocabulary with addresses
// mixed in, embedded compressed resources (random), and tables of text and zeros.
void WriteProgramLike(const fs::path& path, std::mt19937_64& rng) {
    std::vector<uint32_t> vocabulary(512);
    for (auto& v : vocabulary) {
        v = static_cast<uint32_t>(rng());
    }
    std::geometric_distribution<size_t> pick(0.02);
    std::string data;
    data.reserve(kFileSize);
    while (data.size() < kFileSize) {
        const auto kind = rng() % 20;
        std::string block(kBlock, '\0');
        if (kind < 12) {
            for (size_t i = 0; i + 4 <= kBlock; i += 4) {
                const uint32_t word = i % 24 == 20 ? static_cast<uint32_t>(rng() & 0xFFFFF)
                                                   : vocabulary[pick(rng) % vocabulary.size()];
                std::copy_n(reinterpret_cast<const char*>(&word), 4, &block[i]);
            }
        } else if (kind < 17) {
            for (size_t i = 0; i + 8 <= kBlock; i += 8) {
                const uint64_t word = rng();
                std::copy_n(reinterpret_cast<const char*>(&word), 8, &block[i]);
            }
        } else {
            static const char* const words[] = {"Napaka ",     "datoteke ", "Obnovnik ",
                                                "nadgradnja ", "OK ",       "\r\n"};
            for (size_t i = 0; i < kBlock / 2;) {
                for (const char* c = words[rng() % 6]; *c != '\0' && i < kBlock / 2; ++c) {
                    block[i++] = *c;
                }
            }
        }
        data += block;
    }
    data.resize(kFileSize);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program to its end; wall time and the program's own peak resident size.
Run Measure(const std::vector<std::string>& argv, const fs::path& workDir) {
    const obnovnik::bench::TracedRun run = obnovnik::bench::RunTraced(argv, workDir);
    if (!run.Succeeded()) {
        std::fprintf(stderr, "%s failed with %d\n", argv[0].c_str(), run.status);
        std::exit(1);
    }
    return {run.seconds, run.peakKiB};
}

// Best time and highest memory of a few rounds; prepare() runs untimed before each.
template <typename Prepare>
Run Best(const std::vector<std::string>& argv, const fs::path& workDir, Prepare prepare) {
    Run best{1e9, 0};
    for (int i = 0; i < kRounds; ++i) {
        prepare();
        const Run r = Measure(argv, workDir);
        best.seconds = std::min(best.seconds, r.seconds);
        best.peakKiB = std::max(best.peakKiB, r.peakKiB);
    }
    return best;
}

// The child side: one TMhZip operation, its Status as exit code.
int Child(const std::string& action, const std::string& zipFile, const std::string& folder) {
    obnovnik::TMhZip zip;
    zip.ZipFile = zipFile;
    zip.FileSpec = action == "pack" ? folder + "/*.*" : "*.*";
    zip.DestPath = folder;
    zip.Overwrite = obnovnik::kZipOverwriteAlways;
    zip.setAction(action == "pack"   ? obnovnik::kZipActionPack
                  : action == "test" ? obnovnik::kZipActionTest
                                     : obnovnik::kZipActionUnpack);
    if (zip.Status != 0) {
        std::fprintf(stderr, "%d %s\n", zip.Status, zip.ErrorText.c_str());
    }
    return zip.Status;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zipbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~TempFolder() { fs::remove_all(path); }
};

void Print(const char* name, double value) {
    std::printf("%s: %.3f\n", name, value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        return Child(argv[2], argv[3], argv[4]);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    TempFolder temp;
    const fs::path data = temp.path / "data";
    const fs::path out = temp.path / "out";
    fs::create_directory(data);
    std::mt19937_64 rng(20261212);
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("Program" + std::to_string(i) + (i % 3 == 0 ? ".dll" : ".exe"));
        WriteProgramLike(data / names.back(), rng);
    }
    const std::string ours = (temp.path / "ours.zip").string();
    const std::string theirs = (temp.path / "theirs.zip").string();
    const auto clearOut = [&] {
        fs::remove_all(out);
        fs::create_directory(out);
    };

    const Run oursPack =
        Best({self, "--child", "pack", ours, data.string()}, temp.path, [&] { fs::remove(ours); });
    std::vector<std::string> zipArgs{"zip", "-q", theirs};
    zipArgs.insert(zipArgs.end(), names.begin(), names.end());
    const Run theirPack = Best(zipArgs, data, [&] { fs::remove(theirs); });

    // Our archive must pass their test; then both read their archive.
    Measure({"unzip", "-tqq", ours}, temp.path);
    const Run oursTest = Best({self, "--child", "test", theirs, out.string()}, temp.path, [] {});
    const Run theirTest = Best({"unzip", "-tqq", theirs}, temp.path, [] {});
    const Run oursUnpack =
        Best({self, "--child", "unpack", theirs, out.string()}, temp.path, clearOut);
    const Run theirUnpack =
        Best({"unzip", "-q", "-o", theirs, "-d", out.string()}, temp.path, clearOut);

    std::printf("data MiB: %zu\n", kFiles * kFileSize >> 20);
    std::printf("ours archive MiB: %.1f\n", static_cast<double>(fs::file_size(ours)) / (1 << 20));
    std::printf("infozip archive MiB: %.1f\n",
                static_cast<double>(fs::file_size(theirs)) / (1 << 20));
    Print("ours pack seconds", oursPack.seconds);
    Print("infozip pack seconds", theirPack.seconds);
    Print("ours test seconds", oursTest.seconds);
    Print("infozip test seconds", theirTest.seconds);
    Print("ours unpack seconds", oursUnpack.seconds);
    Print("infozip unpack seconds", theirUnpack.seconds);
    std::printf("ours pack peak KiB: %ld\n", oursPack.peakKiB);
    std::printf("infozip pack peak KiB: %ld\n", theirPack.peakKiB);
    std::printf("ours test peak KiB: %ld\n", oursTest.peakKiB);
    std::printf("infozip test peak KiB: %ld\n", theirTest.peakKiB);
    std::printf("ours unpack peak KiB: %ld\n", oursUnpack.peakKiB);
    std::printf("infozip unpack peak KiB: %ld\n", theirUnpack.peakKiB);
    Print("ratio pack", oursPack.seconds / theirPack.seconds);
    Print("ratio test", oursTest.seconds / theirTest.seconds);
    Print("ratio unpack", oursUnpack.seconds / theirUnpack.seconds);
    return 0;
}
