// Downloads a 512 MiB file from a local FTP server with TagFTP and with curl, in one run. The
// server is Debian's vsftpd, so that the server is not what limits the speed; pyftpdlib when
// vsftpd cannot start (the "server:" line says which and why). Ours runs in a process of its
// own, as curl does, so that both are timed and charged processor time alike. Both write the
// file into the benchmark's temporary folder, as the program does; each run's file is checked
// and removed. The two take turns, run by run, after a warm-up of each; the figures are the
// medians of the pairs. Ratios are ours over curl: throughput (1 or more when ours is at least
// as fast) and processor time (1 or less when ours uses no more).
//   ftp_download [BUFFER_SIZE]   our receive size instead of the program's
#include "figures.h"
#include "integration/net/server_process.h"
#include "net/agftp.h"
#include "traced_run.h"
#include "unit/temp_dir.h"
#include "vsftpd_server.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace obnovnik;

namespace {

constexpr int64_t kFileSize = 512LL << 20;
// The buffer size the program gives TagFTP for its downloads.
constexpr uint32_t kProgramBufferSize = 65536;
constexpr uint32_t kMaxBufferSize = 64U << 20;
constexpr int kPairs = 7;
constexpr const char* kOurs = "--ours";

double MiB(double bytes) {
    return bytes / (1 << 20);
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Our side, started again by the benchmark: "--ours ADDRESS BUFFER_SIZE FILE".
int OurSide(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TagFTP ftp;
    ftp.Server = argv[2];
    ftp.UserName = "anonymous";
    ftp.Password = "bench@example.com";
    ftp.TrasferBufferSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    int64_t seen = 0;
    ftp.OnTransferProgress = [&](TagSocket&, int, int done) { seen = done; };
    try {
        ftp.Login();
        ftp.Download("big.bin", argv[4]);
        ftp.Logout();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ours: %s\n", error.what());
        return 1;
    }
    if (seen != kFileSize) {
        std::fprintf(stderr, "ours: got %lld bytes\n", static_cast<long long>(seen));
        return 1;
    }
    return 0;
}

// vsftpd, or pyftpdlib when vsftpd cannot serve; stopped when it goes.
class Server {
public:
    explicit Server(const std::filesystem::path& root) {
        try {
            vsftpd_ = std::make_unique<bench::VsftpdServer>(root);
            address_ = vsftpd_->Address();
            name_ = bench::VsftpdServer::Version();
        } catch (const std::exception& error) {
            python_ = std::make_unique<ServerProcess>(
                PythonScript("ftp_server.py", {root.string(), "bench", "bench"}));
            address_ = python_->Address();
            name_ = std::string("pyftpdlib (vsftpd not usable: ") + error.what() + ")";
        }
    }

    const std::string& Address() const { return address_; }
    const std::string& Name() const { return name_; }

private:
    std::unique_ptr<bench::VsftpdServer> vsftpd_;
    std::unique_ptr<ServerProcess> python_;
    std::string address_;
    std::string name_;
};

struct Run {
    double seconds = 0;
    double cpu = 0;
    long peakKiB = 0;
};

// One download into `output`, which must then hold the whole file; it is removed again.
Run Timed(const std::vector<std::string>& argv, const std::filesystem::path& folder,
          const std::filesystem::path& output) {
    const double cpu = ChildrenCpuSeconds();
    const bench::TracedRun run = bench::RunTraced(argv, folder);
    const double used = ChildrenCpuSeconds() - cpu;
    std::error_code error;
    const auto size = std::filesystem::file_size(output, error);
    std::filesystem::remove(output, error);
    if (!run.Succeeded()) {
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(run.status));
    }
    if (size != static_cast<uintmax_t>(kFileSize)) {
        throw std::runtime_error(argv[0] + " left " + std::to_string(size) + " bytes");
    }
    return {run.seconds, used, run.peakKiB};
}

void MakeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, kFileSize) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!made) {
        throw std::runtime_error("cannot make the test file");
    }
}

int Bench(uint32_t bufferSize) {
    const TempDir root;
    MakeFile(root / "big.bin");
    const Server server(root.path());
    std::printf("server: %s\n", server.Name().c_str());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path output = root.path() / "received.bin";
    const std::vector<std::string> ours{self, kOurs, server.Address(), std::to_string(bufferSize),
                                        output.string()};
    // Active mode, as ours.
    const std::vector<std::string> curl{"curl",
                                        "-s",
                                        "-S",
                                        "-P",
                                        "127.0.0.1",
                                        "-o",
                                        output.string(),
                                        "ftp://anonymous:bench%40example.com@" + server.Address() +
                                            "/big.bin"};

    // Taking turns, a burst of load on the machine weighs on a pair, not on the figure.
    Timed(ours, root.path(), output);
    Timed(curl, root.path(), output);
    std::vector<Run> ourRuns;
    std::vector<Run> curlRuns;
    for (int i = 0; i < kPairs; ++i) {
        ourRuns.push_back(Timed(ours, root.path(), output));
        curlRuns.push_back(Timed(curl, root.path(), output));
    }

    const auto median = [](const std::vector<Run>& runs, auto field) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(static_cast<double>(run.*field));
        }
        return bench::Median(values);
    };
    std::vector<double> throughputRatios;
    std::vector<double> cpuRatios;
    for (size_t i = 0; i < ourRuns.size(); ++i) {
        throughputRatios.push_back(curlRuns[i].seconds / ourRuns[i].seconds);
        cpuRatios.push_back(ourRuns[i].cpu / curlRuns[i].cpu);
    }
    const double size = static_cast<double>(kFileSize);
    std::printf("file MiB: %.0f\n", MiB(size));
    std::printf("buffer ours bytes: %u\n", bufferSize);
    std::printf("pairs: %d\n", kPairs);
    std::printf("time ours s: %.3f\n", median(ourRuns, &Run::seconds));
    std::printf("time curl s: %.3f\n", median(curlRuns, &Run::seconds));
    std::printf("throughput ours MiB/s: %.1f\n", MiB(size) / median(ourRuns, &Run::seconds));
    std::printf("throughput curl MiB/s: %.1f\n", MiB(size) / median(curlRuns, &Run::seconds));
    std::printf("processor time ours s: %.3f\n", median(ourRuns, &Run::cpu));
    std::printf("processor time curl s: %.3f\n", median(curlRuns, &Run::cpu));
    std::printf("peak memory ours MiB: %.1f\n", median(ourRuns, &Run::peakKiB) / 1024);
    std::printf("peak memory curl MiB: %.1f\n", median(curlRuns, &Run::peakKiB) / 1024);
    bench::PrintRatios("processor time ours/curl", cpuRatios);
    bench::PrintRatios("throughput ours/curl", throughputRatios);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kOurs) {
        return OurSide(argc, argv);
    }
    const unsigned long size = argc == 2 ? std::strtoul(argv[1], nullptr, 10) : kProgramBufferSize;
    if (argc > 2 || size == 0 || size > kMaxBufferSize) {
        std::fprintf(stderr, "usage: ftp_download [BUFFER_SIZE] (1 to %u bytes)\n", kMaxBufferSize);
        return 2;
    }
    try {
        return Bench(static_cast<uint32_t>(size));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ftp_download: %s\n", error.what());
        return 1;
    }
}
