// Downloads a 512 MiB file from a local pyftpdlib server with TagFTP and with curl, in one run.
//   ftp_download [BUFFER_SIZE...]   extra buffer sizes to try besides the program's and 2048
#include "integration/net/server_process.h"
#include "net/agftp.h"
#include "unit/temp_dir.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace obnovnik;

namespace {

constexpr int64_t kFileSize = 512LL << 20;
// The buffer size the program gives TagFTP for its downloads.
constexpr uint32_t kProgramBufferSize = 65536;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MiBPerSecond(double seconds) {
    return static_cast<double>(kFileSize) / (1 << 20) / seconds;
}

struct Run {
    double seconds;
    double cpu;
};

Run Ours(const std::string& server, uint32_t bufferSize) {
    TagFTP ftp;
    ftp.Server = server;
    ftp.UserName = "anonymous";
    ftp.Password = "bench@example.com";
    ftp.TrasferBufferSize = bufferSize;
    int64_t seen = 0;
    ftp.OnTransferProgress = [&](TagSocket&, int, int done) { seen = done; };
    const double cpu = CpuSeconds();
    const double start = Now();
    ftp.Login();
    ftp.Download("big.bin", "/dev/null");
    ftp.Logout();
    const Run run{Now() - start, CpuSeconds() - cpu};
    if (seen != kFileSize) {
        std::fprintf(stderr, "ours: got %lld bytes\n", static_cast<long long>(seen));
        std::exit(1);
    }
    return run;
}

double Curl(const std::string& server) {
    const std::string command = "curl -s -S -P 127.0.0.1 -o /dev/null "
                                "ftp://anonymous:bench%40example.com@" +
                                server + "/big.bin";
    const double start = Now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return Now() - start;
}

// The best of three runs, so that a stray load on the machine does not decide.
template <typename F> double Best(F run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, run());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<uint32_t> sizes = {kProgramBufferSize, 2048};
    for (int i = 1; i < argc; ++i) {
        const unsigned long size = std::strtoul(argv[i], nullptr, 10);
        if (size == 0 || size > (64UL << 20)) {
            std::fprintf(stderr, "usage: ftp_download [BUFFER_SIZE...] (1 to 67108864 bytes)\n");
            return 2;
        }
        sizes.push_back(static_cast<uint32_t>(size));
    }
    TempDir root;
    {
        const int fd = ::open((root / "big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, kFileSize) != 0) {
            std::fprintf(stderr, "cannot make the test file\n");
            return 1;
        }
        ::close(fd);
    }
    ServerProcess server(PythonScript("ftp_server.py", {root.path().string(), "bench", "bench"}));

    double ourBest = 0;
    for (const uint32_t size : sizes) {
        // The processor time of the fastest run goes with its throughput.
        Run best{1e9, 0};
        for (int i = 0; i < 3; ++i) {
            const Run run = Ours(server.Address(), size);
            if (run.seconds < best.seconds) {
                best = run;
            }
        }
        const double seconds = best.seconds;
        const double cpu = best.cpu;
        std::printf("throughput ours (buffer %u) MiB/s: %.1f\n", size, MiBPerSecond(seconds));
        std::printf("processor time ours (buffer %u) s: %.2f\n", size, cpu);
        if (size == kProgramBufferSize) {
            ourBest = seconds;
        }
    }
    const double curl = Best([&] { return Curl(server.Address()); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("throughput curl MiB/s: %.1f\n", MiBPerSecond(curl));
    std::printf("peak memory ours KiB: %ld\n", usage.ru_maxrss);
    std::printf("ratio throughput ours/curl: %.2f\n", curl / ourBest);
    return 0;
}
