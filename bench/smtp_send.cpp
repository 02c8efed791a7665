// Sends a message with one 50 MiB attachment to a local aiosmtpd server with TmsSMTP, and the
// same encoded text with curl, in one run. Ours includes encoding the message.
#include "integration/net/server_process.h"
#include "mail/msmessage.h"
#include "mail/mssmtp.h"
#include "unit/temp_dir.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace obnovnik;

namespace {

constexpr int64_t kAttachmentSize = 50LL << 20;
constexpr int kRounds = 4;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Run {
    double seconds;
    double cpu;
    double encoding = 0;
};

void MakeAttachment(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    uint32_t x = 12345;
    for (int64_t done = 0; done < kAttachmentSize; done += static_cast<int64_t>(block.size())) {
        for (auto& c : block) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
        std::fprintf(stderr, "cannot make the attachment\n");
        std::exit(1);
    }
}

void FillMessage(TmsMessage& message, const std::string& attachment) {
    message.Clear();
    message.Sender.setAddress("bench@example.com");
    message.Recipients.AddAddress("support@example.com", "Support");
    message.setSubject("Benchmark");
    message.Body = {"A backup for the support."};
    message.Attachments().AddFile(attachment);
}

// The delivered text's size, and the folder made empty for the next run.
uintmax_t TakeDelivered(const std::filesystem::path& folder) {
    uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".eml") {
            size = entry.file_size();
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove(entry.path());
    }
    return size;
}

Run Ours(const std::string& server, const std::string& attachment) {
    TmsMessage message;
    FillMessage(message, attachment);
    TmsSMTP smtp;
    smtp.Server = server;
    smtp.setTimeOut(120);
    smtp.MailMessage = &message;
    double prepared = 0;
    double encoded = 0;
    smtp.OnPrepare = [&](TagSocket&) { prepared = Now(); };
    smtp.OnSending = [&](TagSocket&) { encoded = Now(); };
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const double start = Now();
    smtp.Send();
    return {Now() - start, CpuSeconds(RUSAGE_SELF) - cpu, encoded - prepared};
}

Run Curl(const std::string& server, const std::string& text) {
    const std::string command = "curl -s -S --url smtp://" + server +
                                " --mail-from bench@example.com"
                                " --mail-rcpt support@example.com --upload-file " +
                                text;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const double start = Now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return {Now() - start, CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

void Check(const char* who, uintmax_t delivered, uintmax_t expected) {
    if (delivered != expected) {
        std::fprintf(stderr, "%s: the server got %ju bytes, not %ju\n", who, delivered, expected);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempDir root;
    const std::string attachment = root / "backup.zip";
    MakeAttachment(attachment);
    const std::filesystem::path delivered = root / "delivered";
    std::filesystem::create_directory(delivered);
    ServerProcess server(PythonScript("smtp_server.py", {delivered.string()}, "mail"));

    const std::string text = root / "message.eml";
    {
        TmsMessage message;
        FillMessage(message, attachment);
        std::ofstream out(text, std::ios::binary);
        message.EncodeTo(out);
    }
    const uintmax_t textSize = std::filesystem::file_size(text);

    // Turns taken in alternation, the fastest of each kept, so that a load on the machine
    // weighs on both alike.
    Run ours{1e9, 0};
    Run curl{1e9, 0};
    for (int i = 0; i < kRounds; ++i) {
        const Run mine = Ours(server.Address(), attachment);
        // The server keeps the empty line that goes before ".".
        Check("ours", TakeDelivered(delivered), textSize + 2);
        ours = mine.seconds < ours.seconds ? mine : ours;
        const Run theirs = Curl(server.Address(), text);
        Check("curl", TakeDelivered(delivered), textSize);
        curl = theirs.seconds < curl.seconds ? theirs : curl;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long ourPeakKiB = usage.ru_maxrss;

    std::printf("attachment MiB: %.1f\n", static_cast<double>(kAttachmentSize) / (1 << 20));
    std::printf("encoded text MiB: %.1f\n", static_cast<double>(textSize) / (1 << 20));
    std::printf("time ours s: %.2f\n", ours.seconds);
    std::printf("time curl s: %.2f\n", curl.seconds);
    std::printf("time ours of it encoding s: %.2f\n", ours.encoding);
    std::printf("processor time ours s: %.2f\n", ours.cpu);
    std::printf("processor time curl s: %.2f\n", curl.cpu);
    std::printf("peak memory ours MiB: %.1f\n", static_cast<double>(ourPeakKiB) / 1024);
    std::printf("peak memory ours / attachment: %.2f\n",
                static_cast<double>(ourPeakKiB) * 1024 / static_cast<double>(kAttachmentSize));
    std::printf("ratio time ours/curl: %.2f\n", ours.seconds / curl.seconds);
    return 0;
}
