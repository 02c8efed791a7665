// A whole backup and restore of a site: its programs, its updates and its database on the SQL
// Server stand-in, by TMain and by the reference tools (Info-ZIP's zip and unzip, unixODBC's
// isql sending the same BACKUP and RESTORE statements). The two sides take turns, run by run,
// so that whatever else the machine does falls on both.
//   backup_site [--small]   --small: a small site, to check that it works
#include "app/stdproc.h"
#include "app/tmain.h"
#include "figures.h"
#include "fixtures/sqlite_exec.h"
#include "fixtures/sqlserver_fixture.h"
#include "mixed_file.h"
#include "ours_child.h"
#include "traced_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace obnovnik;

namespace {

struct Sizes {
    int programFiles;
    size_t programFileMiB;
    int updateFiles;
    size_t updateFileMiB;
    size_t databaseMiB; // half text rows, half incompressible attachments
};

constexpr Sizes kFull{20, 10, 4, 4, 500};
constexpr Sizes kSmall{6, 2, 2, 1, 40};
constexpr int kPairs = 5;
constexpr size_t kMiB = 1 << 20;
// An article row of the database takes about this much of its file.
constexpr size_t kArticleRowBytes = 100;
constexpr size_t kAttachmentBytes = 64 << 10;
constexpr const char* kPrefix = "BKP";

std::string HostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder of the whole run; the stand-in's databases and the ODBC setup go into it as well.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "backup-site-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        path_ = pattern;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

struct Site {
    fs::path programs;
    fs::path updates;
    fs::path backups;
    std::vector<std::string> programFiles; // as the shell expands *.exe and *.dll
    std::vector<std::string> updateFiles;
};

// Each folder is created with create_directory, which needs the root to exist already. The
// generator is seeded with a fixed value, so it starts the same on every run. Files with i % 4 ==
// 0 get .dll: with 20 files, Modul0, 4, 8, 12 and 16 are .dll and the rest .exe.
Site MakeSite(const fs::path& root, const Sizes& sizes) {
    Site site{root / "programi", root / "novosti", root / "backup", {}, {}};
    for (const auto& folder : {site.programs, site.updates, site.backups}) {
        fs::create_directory(folder);
    }
    std::mt19937_64 rng(20261212);
    for (int i = 0; i < sizes.programFiles; ++i) {
        const fs::path file =
            site.programs / ("Modul" + std::to_string(i) + (i % 4 == 0 ? ".dll" : ".exe"));
        bench::WriteMixedFile(file, sizes.programFileMiB, rng);
    }
    for (int i = 0; i < sizes.updateFiles; ++i) {
        const fs::path file = site.updates / ("Vantor_" + std::to_string(947 + i) + ".zip");
        bench::WriteMixedFile(file, sizes.updateFileMiB, rng);
        site.updateFiles.push_back(file.string());
    }
    // The program list comes from the folder listing rather than the loop, so it holds whatever
    // the folder holds. It is sorted because directory_iterator gives no fixed order, and the zip
    // command lines then stay the same run by run.
    for (const auto& entry : fs::directory_iterator(site.programs)) {
        site.programFiles.push_back(entry.path().string());
    }
    std::sort(site.programFiles.begin(), site.programFiles.end());
    std::sort(site.updateFiles.begin(), site.updateFiles.end());
    return site;
}

// Half of the MiB goes to article rows and half to attachments, using integer division. For 500
// MiB: 250 MiB / 100 bytes = 2,621,440 articles and 250 MiB / 64 KiB = 4000 attachments. An odd
// figure loses its last MiB: 41 gives 20 + 20.
void MakeDatabase(const SqlServerFixture& server, size_t mib) {
    const size_t articles = mib / 2 * kMiB / kArticleRowBytes;
    const size_t attachments = mib / 2 * kMiB / kAttachmentBytes;
    // Builds a recursive CTE that yields i = 1..n. Its anchor row is unconditional, so n = 0 still
    // yields the single row 1.
    const auto upTo = [](size_t n) {
        return "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
               std::to_string(n) + ") ";
    };
    // The SQL uses SQLite's printf, randomblob and ||. The attachments are random bytes, so
    // packing cannot shrink them, while the repetitive article text packs well.
    server.MakeDatabase(
        "Vantor",
        "create table Paramsys (SerialNo varchar(20), RegUporabnik varchar(40), BuildNo integer);"
        "insert into Paramsys values ('SN-4711', 'Kovina d.o.o.', 946);"
        "create table Artikli (Sifra integer primary key, Naziv varchar(40), Opis varchar(120), "
        "Cena float);"
        "insert into Artikli " +
            upTo(articles) +
            "select i, 'Artikel ' || i, printf('Vijak M%d x %d, pocinkan, pakiranje po %d kosov, "
            "skladisce %d', i % 24, i % 200, i % 1000, i % 7), i * 0.37 from n;"
            "create table Priloge (Id integer primary key, Vsebina blob);"
            "insert into Priloge " +
            upTo(attachments) + "select i, randomblob(" + std::to_string(kAttachmentBytes) +
            ") from n;");
}

// The settings of an administrator's workstation that backs up data source "Vantor" on this
// machine's server.
void WriteSettings(const fs::path& file, const Site& site, uint16_t port) {
    // Each ConnectTo entry maps a server name to a TCP address on the fixture's port. Both this
    // host's name and "(local)" are mapped.
    const std::string alias = "\"=\"DBMSSOCN,127.0.0.1," + std::to_string(port) + "\"\n";
    std::ofstream out(file);
    out << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
           "\"PotDoPrograma\"=\""
        << site.programs.string() << "\"\n\"PotDoTempa\"=\"" << site.updates.string()
        << "\"\n\"PotZaBackup\"=\"" << site.backups.string()
        << "\"\n\"ProgramType\"=\"ADMIN\"\n\"AliasName\"=\"Vantor\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\""
        << EncryptHex(SqlServerFixture::kPassword, TMain::kPasswordKey)
        << "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo]\n\""
        << HostName() << alias << "\"(local)" << alias;
    // The flush is checked so that a failed write shows up here, before the program reads these
    // settings.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
    // It holds a password: the program would say so and tighten it itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// Our side: backup and restore seconds.
bool OurSide(TMain& main, std::ostream& result) {
    // The restore is only tried after a successful backup. When the backup fails, the restore time
    // is almost zero and false is returned. Both times are written on one line, which Bench::Ours
    // reads back.
    const auto start = std::chrono::steady_clock::now();
    const bool backedUp = main.DoBackup(kPrefix);
    const auto backupDone = std::chrono::steady_clock::now();
    const bool restored = backedUp && main.DoRestore();
    const auto restoreDone = std::chrono::steady_clock::now();
    result << std::chrono::duration<double>(backupDone - start).count() << ' '
           << std::chrono::duration<double>(restoreDone - backupDone).count() << '\n';
    return restored;
}

// peakKiB is the largest peak of any traced step in the run, not their sum.
struct Timing {
    double backup = 0;
    double restore = 0;
    long peakKiB = 0;
    double Total() const { return backup + restore; }
};

class Bench {
public:
    // Both T-SQL scripts name the same .bak path in the backup folder, which is the one
    // Podatki.ZIP holds and restores.
    Bench(const fs::path& root, const Site& site, const SqlServerFixture& server)
        : root_(root), site_(site), server_(server),
          bak_((site.backups / "BkpVantor.bak").string()) {
        std::ofstream(root_ / "backup.sql")
            << "BACKUP DATABASE [Vantor] TO DISK='" << bak_ << "'\n";
        std::ofstream(root_ / "restore.sql")
            << "RESTORE DATABASE [Vantor] FROM DISK='" << bak_ << "'\n";
    }

    // Runs our side in a child process through RunOursChild and reads back the two times OurSide
    // wrote. If nothing can be read, they stay 0.
    Timing Ours() {
        ClearBackups();
        const fs::path result = root_ / "ours.txt";
        const auto run = bench::RunOursChild(root_, result);
        Timing timing;
        std::ifstream(result) >> timing.backup >> timing.restore;
        timing.peakKiB = run.peakKiB;
        return timing;
    }

    // Relative archive names resolve in the backup folder, because Run starts every tool there. -j
    // stores bare file names, so unzip -d writes them straight into the site folders, and -o
    // overwrites the files that are still there. Each archive is tested with unzip -t right after
    // it is packed.
    Timing Reference() {
        ClearBackups();
        const std::string programs = "Programi.ZIP";
        const std::string updates = "Novosti.ZIP";
        const std::string data = "Podatki.ZIP";
        Timing timing;
        std::vector<std::string> zipPrograms{"zip", "-q", "-j", programs};
        zipPrograms.insert(zipPrograms.end(), site_.programFiles.begin(), site_.programFiles.end());
        std::vector<std::string> zipUpdates{"zip", "-q", "-j", updates};
        zipUpdates.insert(zipUpdates.end(), site_.updateFiles.begin(), site_.updateFiles.end());
        const auto backupStart = std::chrono::steady_clock::now();
        Run(timing, zipPrograms);
        Run(timing, {"unzip", "-tqq", programs});
        Run(timing, zipUpdates);
        Run(timing, {"unzip", "-tqq", updates});
        Isql(timing, "backup.sql");
        Run(timing, {"zip", "-q", "-j", data, bak_});
        Run(timing, {"unzip", "-tqq", data});
        // The .bak is removed before the restore starts, so the file RESTORE reads is the one
        // unzipped from Podatki.ZIP, not the one left behind by the backup.
        fs::remove(bak_);
        const auto restoreStart = std::chrono::steady_clock::now();
        Run(timing, {"unzip", "-qq", "-o", programs, "-d", site_.programs.string()});
        Run(timing, {"unzip", "-qq", "-o", updates, "-d", site_.updates.string()});
        Run(timing, {"unzip", "-qq", "-o", data});
        Isql(timing, "restore.sql");
        fs::remove(bak_);
        const auto restoreDone = std::chrono::steady_clock::now();
        timing.backup = std::chrono::duration<double>(restoreStart - backupStart).count();
        timing.restore = std::chrono::duration<double>(restoreDone - restoreStart).count();
        return timing;
    }

private:
    // Each run packs anew: the steps add to an archive of the day that is there already.
    void ClearBackups() const {
        // zip adds to an archive that already exists, so clearing the folder makes every run pack
        // from nothing.
        for (const auto& entry : fs::directory_iterator(site_.backups)) {
            fs::remove_all(entry.path());
        }
    }

    // A non-empty input means the script is fed on standard input and the output is caught in
    // isql.out, which a failure message then includes. Otherwise neither is redirected.
    void Run(Timing& timing, const std::vector<std::string>& argv,
             const std::string& input = {}) const {
        const std::string output = input.empty() ? "" : (root_ / "isql.out").string();
        const auto run = bench::RunTraced(argv, site_.backups, input, output);
        timing.peakKiB = std::max(timing.peakKiB, run.peakKiB);
        if (!run.Succeeded()) {
            throw std::runtime_error(argv[0] + " failed with status " + std::to_string(run.status) +
                                     "\n" + (output.empty() ? "" : ReadAll(output)));
        }
    }

    // isql reports a failed statement in its output and still ends with 0.
    void Isql(Timing& timing, const std::string& script) const {
        // -k makes isql take the argument as a connection string, here to the master database,
        // instead of a data source name.
        Run(timing, {"isql", "-b", "-e", "-3", "-v", "-k", server_.ConnectionString("master")},
            (root_ / script).string());
        const std::string output = ReadAll(root_ / "isql.out");
        // The output is searched for "ERROR" because the exit status alone does not show a failed
        // statement.
        if (output.find("ERROR") != std::string::npos) {
            throw std::runtime_error("isql: " + output);
        }
    }

    fs::path root_;
    const Site& site_;
    const SqlServerFixture& server_;
    std::string bak_;
};

// The database is made before the data sources are written, and the settings file is named in
// OBNOVNIK_REGISTRY before any TMain reads it. One untimed run of each side comes first, and its
// results are dropped.
int Main(bool small) {
    const Sizes& sizes = small ? kSmall : kFull;
    const RunFolder root;
    const Site site = MakeSite(root.Path(), sizes);
    SqlServerFixture server({"--server-name", HostName()});
    MakeDatabase(server, sizes.databaseMiB);
    // Before anything reads odbc.ini: the driver manager keeps what it read first.
    SqlServerFixture::WriteDataSources(
        "[Vantor]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " +
        std::to_string(server.Port()) + "\nDatabase = Vantor\n");
    WriteSettings(root.Path() / "registry.reg", site, server.Port());
    ::setenv("OBNOVNIK_REGISTRY", (root.Path() / "registry.reg").c_str(), 1);

    Bench bench(root.Path(), site, server);
    bench.Ours();
    bench.Reference();
    std::vector<Timing> ours;
    std::vector<Timing> reference;
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        ours.push_back(bench.Ours());
        reference.push_back(bench.Reference());
        // Each ratio compares one pair's totals: ours at 30 s against the reference at 40 s gives
        // 0.75, so below 1 means ours was faster.
        ratios.push_back(ours.back().Total() / reference.back().Total());
    }
    // Takes the median of one Timing field, chosen by a member pointer such as &Timing::backup.
    const auto median = [](const std::vector<Timing>& runs, double Timing::*part) {
        std::vector<double> values;
        for (const Timing& run : runs) {
            values.push_back(run.*part);
        }
        return bench::Median(values);
    };
    // Memory is reported as the highest peak over all pairs, not as a median.
    const auto peak = [](const std::vector<Timing>& runs) {
        long kib = 0;
        for (const Timing& run : runs) {
            kib = std::max(kib, run.peakKiB);
        }
        return kib;
    };
    const auto mib = [](size_t bytes) { return static_cast<double>(bytes) / kMiB; };
    bench::PrintFigure("program files MiB", bench::FolderMiB(site.programs));
    bench::PrintFigure("update files MiB", bench::FolderMiB(site.updates));
    // The database size is read from the Vantor.db file in the server's data folder.
    bench::PrintFigure("database MiB", mib(fs::file_size(server.Data() / "Vantor.db")));
    std::printf("pairs: %d\n", kPairs);
    bench::PrintFigure("ours backup seconds", median(ours, &Timing::backup));
    bench::PrintFigure("reference backup seconds", median(reference, &Timing::backup));
    bench::PrintFigure("ours restore seconds", median(ours, &Timing::restore));
    bench::PrintFigure("reference restore seconds", median(reference, &Timing::restore));
    std::printf("ours peak KiB: %ld\n", peak(ours));
    std::printf("reference peak KiB: %ld\n", peak(reference));
    bench::PrintRatios("backup_site", ratios);
    return 0;
}

} // namespace

// BenchMain gets OurSide, for the run of our side in a child process, and Main, for the benchmark
// itself.
int main(int argc, char** argv) {
    return bench::BenchMain(argc, argv, "backup_site", OurSide, Main);
}
