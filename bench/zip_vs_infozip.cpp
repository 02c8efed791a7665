// Packs, tests and unpacks 200 MiB of program-like files with TMhZip and with Info-ZIP's
// zip and unzip, each run a process of its own, the two sides taking turns run by run so that
// whatever else the machine does falls on both. Test and unpack read the same archive
// (Info-ZIP's) so that both read equal data. Our peak memory is also taken on a quarter of the
// files: it must not grow with the archive.
//   zip_vs_infozip [--small]   --small: a few small files, to check that it works
#include "figures.h"
#include "traced_run.h"
#include "zip/mhzip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace obnovnik;

namespace {

constexpr int kFiles = 40;
constexpr int kSmallFiles = 4;
constexpr size_t kFileSize = 5 << 20;
constexpr size_t kSmallFileSize = 256 << 10;
constexpr size_t kBlock = 64 << 10;
// After one warm-up pair; the median of the pairs' ratios is the figure.
constexpr int kPairs = 5;

// Program-like content: machine-code-like runs from a small vocabulary with addresses
// mixed in, embedded compressed resources (random), and tables of text and zeros.
void WriteProgramLike(const fs::path& path, size_t size, std::mt19937_64& rng) {
    std::vector<uint32_t> vocabulary(512);
    for (auto& v : vocabulary) {
        v = static_cast<uint32_t>(rng());
    }
    std::geometric_distribution<size_t> pick(0.02);
    std::string data;
    data.reserve(size);
    while (data.size() < size) {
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
    data.resize(size);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
}

// The child side: one TMhZip operation, its Status as exit code.
int Child(const std::string& action, const std::string& zipFile, const std::string& folder) {
    TMhZip zip;
    zip.ZipFile = zipFile;
    zip.FileSpec = action == "pack" ? folder + "/*.*" : "*.*";
    zip.DestPath = folder;
    zip.Overwrite = kZipOverwriteAlways;
    zip.setAction(action == "pack"   ? kZipActionPack
                  : action == "test" ? kZipActionTest
                                     : kZipActionUnpack);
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
            throw std::runtime_error("cannot create a temporary folder");
        }
        path = pattern;
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Runs a program to its end: wall time and its own peak memory. Throws when it fails.
bench::TracedRun Measure(const std::vector<std::string>& argv, const fs::path& workDir) {
    const bench::TracedRun run = bench::RunTraced(argv, workDir);
    if (!run.Succeeded()) {
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(run.status));
    }
    return run;
}

// One operation of both sides; prepare(ours) runs untimed before each run of a side.
struct Operation {
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    fs::path theirFolder;
    std::function<void(bool ours)> prepare;
};

struct Outcome {
    double oursSeconds = 0;
    double theirSeconds = 0;
    long oursPeakKiB = 0;
    long theirPeakKiB = 0;
    std::vector<double> ratios;
};

Outcome Alternate(const Operation& op, const fs::path& workDir) {
    const auto run = [&](bool ours) {
        op.prepare(ours);
        return ours ? Measure(op.ours, workDir) : Measure(op.theirs, op.theirFolder);
    };
    run(true);
    run(false);
    Outcome outcome;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int pair = 0; pair < kPairs; ++pair) {
        const bench::TracedRun a = run(true);
        const bench::TracedRun b = run(false);
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        outcome.ratios.push_back(a.seconds / b.seconds);
        outcome.oursPeakKiB = std::max(outcome.oursPeakKiB, a.peakKiB);
        outcome.theirPeakKiB = std::max(outcome.theirPeakKiB, b.peakKiB);
    }
    outcome.oursSeconds = bench::Median(ours);
    outcome.theirSeconds = bench::Median(theirs);
    return outcome;
}

std::vector<std::string> Joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

double MiB(const std::string& file) {
    return static_cast<double>(fs::file_size(file)) / (1 << 20);
}

int Main(bool small) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const TempFolder temp;
    const fs::path data = temp.path / "data";
    const fs::path quarter = temp.path / "quarter";
    const fs::path out = temp.path / "out";
    fs::create_directory(data);
    fs::create_directory(quarter);
    std::mt19937_64 rng(20261212);
    const int files = small ? kSmallFiles : kFiles;
    std::vector<std::string> names;
    std::vector<std::string> quarterNames;
    for (int i = 0; i < files; ++i) {
        names.push_back("Program" + std::to_string(i) + (i % 3 == 0 ? ".dll" : ".exe"));
        WriteProgramLike(data / names.back(), small ? kSmallFileSize : kFileSize, rng);
        if (i < files / 4) {
            fs::copy_file(data / names.back(), quarter / names.back());
            quarterNames.push_back(names.back());
        }
    }
    const std::string ours = (temp.path / "ours.zip").string();
    const std::string theirs = (temp.path / "theirs.zip").string();
    const std::string oursQuarter = (temp.path / "ours-quarter.zip").string();
    const std::string theirsQuarter = (temp.path / "theirs-quarter.zip").string();
    const auto clearOut = [&](bool = true) {
        fs::remove_all(out);
        fs::create_directory(out);
    };
    const auto child = [&](const char* action, const std::string& zip, const fs::path& folder) {
        return std::vector<std::string>{self, "--child", action, zip, folder.string()};
    };

    const Outcome pack =
        Alternate({child("pack", ours, data), Joined({"zip", "-q", theirs}, names), data,
                   [&](bool oursRuns) { fs::remove(oursRuns ? ours : theirs); }},
                  temp.path);
    // Our archive must pass their test and ours; then both sides read theirs.
    Measure({"unzip", "-tqq", ours}, temp.path);
    Measure(child("test", ours, out), temp.path);
    const Outcome test = Alternate(
        {child("test", theirs, out), {"unzip", "-tqq", theirs}, temp.path, [](bool) {}}, temp.path);
    const Outcome unpack = Alternate({child("unpack", theirs, out),
                                      {"unzip", "-qq", "-o", theirs, "-d", out.string()},
                                      temp.path,
                                      clearOut},
                                     temp.path);

    // Our peak memory on a quarter of the files, to set beside the whole.
    Measure(Joined({"zip", "-q", theirsQuarter}, quarterNames), quarter);
    const long packQuarter = Measure(child("pack", oursQuarter, quarter), temp.path).peakKiB;
    const long testQuarter = Measure(child("test", theirsQuarter, out), temp.path).peakKiB;
    clearOut();
    const long unpackQuarter = Measure(child("unpack", theirsQuarter, out), temp.path).peakKiB;

    bench::PrintFigure("data MiB", bench::FolderMiB(data));
    bench::PrintFigure("quarter data MiB", bench::FolderMiB(quarter));
    bench::PrintFigure("ours archive MiB", MiB(ours));
    bench::PrintFigure("infozip archive MiB", MiB(theirs));
    std::printf("pairs: %d\n", kPairs);
    const struct {
        const char* name;
        const Outcome& outcome;
        long quarterPeakKiB;
    } operations[] = {{"pack", pack, packQuarter},
                      {"test", test, testQuarter},
                      {"unpack", unpack, unpackQuarter}};
    for (const auto& op : operations) {
        const std::string name = op.name;
        bench::PrintFigure("ours " + name + " seconds", op.outcome.oursSeconds);
        bench::PrintFigure("infozip " + name + " seconds", op.outcome.theirSeconds);
    }
    for (const auto& op : operations) {
        std::printf("ours %s peak KiB on a quarter: %ld\n", op.name, op.quarterPeakKiB);
        std::printf("ours %s peak KiB: %ld\n", op.name, op.outcome.oursPeakKiB);
        std::printf("infozip %s peak KiB: %ld\n", op.name, op.outcome.theirPeakKiB);
    }
    for (const auto& op : operations) {
        bench::PrintRatios(op.name, op.outcome.ratios);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        return Child(argv[2], argv[3], argv[4]);
    }
    const bool small = argc == 2 && std::string(argv[1]) == "--small";
    if (argc > 2 || (argc == 2 && !small)) {
        std::fprintf(stderr, "usage: zip_vs_infozip [--small]\n");
        return 2;
    }
    try {
        return Main(small);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zip_vs_infozip: %s\n", error.what());
        return 1;
    }
}
