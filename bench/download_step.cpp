// The update download: TMain fetching a site's due update archives from the maker's servers
// stand-in, unpacking them into a work folder and moving the result into the update folder,
// against the same work done by the reference tools (curl for the update query and the FTP
// downloads, Info-ZIP's unzip, mv). The two sides take turns, run by run, so that whatever
// else the machine does falls on both.
//   download_step [--small]   --small: a few small archives, to check that it works
#include "app/stdproc.h"
#include "app/tmain.h"
#include "figures.h"
#include "fixtures/makersite_fixture.h"
#include "fixtures/sqlserver_fixture.h"
#include "mixed_file.h"
#include "ours_child.h"
#include "traced_run.h"
#include "unit/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace obnovnik;

namespace {

struct Sizes {
    int archives;
    size_t programMiB; // before packing; one block in four is text
};

// Archives of about 10 MiB each.
constexpr Sizes kFull{20, 12};
constexpr Sizes kSmall{3, 2};
constexpr int kPairs = 7;
constexpr size_t kTextOneIn = 4;
constexpr const char* kInstallationId = "SN-4711";
constexpr const char* kFtpFolder = "Programi";
constexpr const char* kUpdateList = "dlProgramiObnovnik.txt";

std::string ArchiveName(int i) {
    return "Modul" + std::to_string(i) + "-" + std::to_string(950 + i) + ".zip";
}

// What the update folder must hold after either side's run: file name and size.
using Contents = std::map<std::string, uintmax_t>;

Contents FolderContents(const fs::path& folder) {
    Contents contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] =
            entry.is_regular_file() ? entry.file_size() : 0;
    }
    return contents;
}

void ClearFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        fs::remove_all(entry.path());
    }
}

// A release note beside each program, as the maker packs them.
void WriteNote(const fs::path& path, int i) {
    std::ofstream out(path, std::ios::binary);
    for (int line = 0; line < 200; ++line) {
        out << "Modul " << i << ": popravek " << line
            << " - knjizenje zaloge ob prenosu med skladisci.\r\n";
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The archives on the anonymous FTP root, packed by Info-ZIP from a program and its note
// each, and the update list that names them; the update folder's contents after a download.
Contents MakeUpdates(const MakerSiteFixture& site, const fs::path& scratch, const Sizes& sizes) {
    const fs::path folder = site.Archives() / kFtpFolder;
    fs::create_directories(folder);
    fs::create_directories(site.Catalogue());
    std::ofstream list(site.Catalogue() / (std::string(kInstallationId) + ".txt"));
    Contents expected;
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < sizes.archives; ++i) {
        const std::string program = "Modul" + std::to_string(i) + ".exe";
        const std::string note = "Modul" + std::to_string(i) + ".txt";
        bench::WriteMixedFile(scratch / program, sizes.programMiB, rng, kTextOneIn);
        WriteNote(scratch / note, i);
        const auto run = bench::RunTraced(
            {"zip", "-q", "-j", (folder / ArchiveName(i)).string(), program, note}, scratch);
        if (!run.Succeeded()) {
            throw std::runtime_error("zip failed");
        }
        for (const auto& file : {program, note}) {
            expected[file] = fs::file_size(scratch / file);
            fs::remove(scratch / file);
        }
        list << "Modul " << i << ";" << program << ";\\" << kFtpFolder << "\\;" << ArchiveName(i)
             << ";2026/12/;\n";
    }
    if (!list.flush()) {
        throw std::runtime_error("cannot write the update list");
    }
    return expected;
}

// The settings of an administrator's workstation of data source "Vantor" whose update and FTP
// servers are the stand-in.
void WriteSettings(const fs::path& file, const fs::path& root, const MakerSiteFixture& site) {
    std::ofstream out(file);
    out << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
           "\"PotDoPrograma\"=\""
        << (root / "programi").string() << "\"\n\"PotDoTempa\"=\"" << (root / "novosti").string()
        << "\"\n\"PotZaBackup\"=\"" << (root / "backup").string()
        << "\"\n\"ProgramType\"=\"ADMIN\"\n\"AliasName\"=\"Vantor\"\n\"UpdateServer\"=\""
        << site.HttpAddress() << "\"\n\"FTPServer\"=\"" << site.FtpAddress()
        << "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\""
        << EncryptHex(SqlServerFixture::kPassword, TMain::kPasswordKey) << "\"\n";
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
    // It holds a password: the program would say so and tighten it itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// Our side: the download's seconds.
bool OurSide(TMain& main, std::ostream& result) {
    const auto start = std::chrono::steady_clock::now();
    const bool downloaded = main.DoDownload();
    result << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
           << '\n';
    return downloaded;
}

struct Timing {
    double seconds = 0;
    long peakKiB = 0;
    // The reference's parts: the downloads, the unpacking, the move.
    double download = 0;
    double unpack = 0;
    double move = 0;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Bench {
public:
    Bench(const fs::path& root, const MakerSiteFixture& site, int archives, Contents expected)
        : root_(root), updates_(root / "novosti"), site_(site), archives_(archives),
          expected_(std::move(expected)) {
        expected_[kUpdateList] = 0;
    }

    Timing Ours() {
        ClearFolder(updates_);
        const fs::path result = root_ / "ours.txt";
        const auto run = bench::RunOursChild(root_, result);
        Timing timing;
        std::ifstream(result) >> timing.seconds;
        timing.peakKiB = run.peakKiB;
        Check("ours");
        return timing;
    }

    // As the step does it: the update query, the archives into a work folder over one FTP
    // session, each unpacked there and deleted, then everything moved into the update folder.
    Timing Reference() {
        ClearFolder(updates_);
        const fs::path work = updates_ / "Download_0";
        Timing timing;
        const auto start = std::chrono::steady_clock::now();
        fs::create_directory(work);
        Run(timing, {"curl", "-s", "-S", "-f", "-o", (work / kUpdateList).string(),
                     "http://" + site_.HttpAddress() + "/upgrade/upgrade.asp?S=" + kInstallationId +
                         "&P=Kovina%20d%2Eo%2Eo%2E&SP=V&SR=STANDIN&PA="});
        // Active mode and one session for all, as ours.
        std::vector<std::string> curl{"curl", "-s", "-S", "-P", "127.0.0.1"};
        for (int i = 0; i < archives_; ++i) {
            curl.insert(curl.end(),
                        {"-o", (work / ArchiveName(i)).string(),
                         "ftp://anonymous:uporabnik%40podjetje.si@" + site_.FtpAddress() + "/" +
                             kFtpFolder + "/" + ArchiveName(i)});
        }
        Run(timing, curl);
        timing.download = SecondsSince(start);
        const auto unpackStart = std::chrono::steady_clock::now();
        for (int i = 0; i < archives_; ++i) {
            const fs::path archive = work / ArchiveName(i);
            Run(timing, {"unzip", "-qq", "-o", archive.string(), "-d", work.string()});
            fs::remove(archive);
        }
        timing.unpack = SecondsSince(unpackStart);
        const auto moveStart = std::chrono::steady_clock::now();
        std::vector<std::string> mv{"mv", "-f"};
        for (const auto& entry : fs::directory_iterator(work)) {
            mv.push_back(entry.path().string());
        }
        mv.push_back(updates_.string());
        Run(timing, mv);
        fs::remove(work);
        timing.move = SecondsSince(moveStart);
        timing.seconds = SecondsSince(start);
        Check("reference");
        return timing;
    }

private:
    void Run(Timing& timing, const std::vector<std::string>& argv) const {
        const auto run = bench::RunTraced(argv, root_);
        timing.peakKiB = std::max(timing.peakKiB, run.peakKiB);
        if (!run.Succeeded()) {
            throw std::runtime_error(argv[0] + " failed with status " + std::to_string(run.status));
        }
    }

    // Both sides leave the same files in the update folder. The list is there, whatever its
    // size: the reference keeps the reply's first line, ours drops it.
    void Check(const char* side) const {
        Contents found = FolderContents(updates_);
        if (found.count(kUpdateList) != 0) {
            found[kUpdateList] = 0;
        }
        if (found != expected_) {
            throw std::runtime_error(std::string(side) +
                                     ": the update folder does not hold what was due");
        }
    }

    fs::path root_;
    fs::path updates_;
    const MakerSiteFixture& site_;
    int archives_;
    Contents expected_;
};

int Main(bool small) {
    const Sizes& sizes = small ? kSmall : kFull;
    const TempDir root;
    for (const char* folder : {"programi", "novosti", "backup", "scratch"}) {
        fs::create_directory(root.path() / folder);
    }
    SqlServerFixture server;
    server.MakeDatabase(
        "Vantor",
        "create table Paramsys (SerialNo varchar(20), RegUporabnik varchar(40), BuildNo integer);"
        "insert into Paramsys values ('" +
            std::string(kInstallationId) +
            "', 'Kovina d.o.o.', 946);"
            "create table Param (NasePodjetje varchar(100), DokumentOpombaA varchar(100), "
            "DokumentOpombaB varchar(100));"
            "insert into Param values ('Kovina d.o.o.', '', '');");
    // Before anything reads odbc.ini: the driver manager keeps what it read first.
    SqlServerFixture::WriteDataSources(
        "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " +
        std::to_string(server.Port()) + "\nDatabase = Vantor\n");
    const MakerSiteFixture site;
    Contents expected = MakeUpdates(site, root.path() / "scratch", sizes);
    WriteSettings(root.path() / "registry.reg", root.path(), site);
    ::setenv("OBNOVNIK_REGISTRY", (root.path() / "registry.reg").c_str(), 1);

    Bench bench(root.path(), site, sizes.archives, std::move(expected));
    bench.Ours();
    bench.Reference();
    std::vector<double> ours;
    std::vector<Timing> reference;
    std::vector<double> ratios;
    long oursPeak = 0;
    long referencePeak = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const Timing a = bench.Ours();
        const Timing b = bench.Reference();
        ours.push_back(a.seconds);
        reference.push_back(b);
        ratios.push_back(a.seconds / b.seconds);
        oursPeak = std::max(oursPeak, a.peakKiB);
        referencePeak = std::max(referencePeak, b.peakKiB);
    }
    std::printf("archives: %d\n", sizes.archives);
    bench::PrintFigure("archives MiB", bench::FolderMiB(site.Archives()));
    bench::PrintFigure("unpacked MiB", bench::FolderMiB(root.path() / "novosti"));
    std::printf("pairs: %d\n", kPairs);
    bench::PrintFigure("ours seconds", bench::Median(ours));
    const auto median = [&reference](double Timing::*part) {
        std::vector<double> values;
        for (const Timing& run : reference) {
            values.push_back(run.*part);
        }
        return bench::Median(values);
    };
    bench::PrintFigure("reference seconds", median(&Timing::seconds));
    bench::PrintFigure("reference download seconds", median(&Timing::download));
    bench::PrintFigure("reference unpack seconds", median(&Timing::unpack));
    bench::PrintFigure("reference move seconds", median(&Timing::move));
    std::printf("ours peak KiB: %ld\n", oursPeak);
    std::printf("reference peak KiB: %ld\n", referencePeak);
    bench::PrintRatios("download_step", ratios);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::BenchMain(argc, argv, "download_step", OurSide, Main);
}
