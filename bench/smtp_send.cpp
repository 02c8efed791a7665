// Sends a message with one 50 MiB attachment with TmsSMTP, and the same message with curl (its
// MIME encoder writing the attachment's base64), in one run: both sides encode and send. The
// server is the benchmark's own SMTP sink (smtp_sink.cpp), since the Python server of the tests
// spends more time per message than either client and would decide the figure. Also the speeds
// of the base64 and quoted-printable encoders, on messages held in memory.
//   smtp_send [--aiosmtpd]   against the Python server instead, as earlier figures were
#include "figures.h"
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

using namespace obnovnik;

namespace {

constexpr int64_t kAttachmentSize = 50LL << 20;
constexpr int64_t kQuotedTextSize = 16LL << 20;
// After one warm-up pair; the median of the pairs' ratios is the figure.
constexpr int kPairs = 7;
constexpr int kEncoderRuns = 5;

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

// curl with the message's source: "-F ..." builds the same message from the attachment, its MIME
// encoder writing the base64 lines, so that both sides do the whole job; "--upload-file TEXT"
// only sends the text ours encoded.
Run Curl(const std::string& server, const std::string& source) {
    const std::string command = "curl -s -S --url smtp://" + server +
                                " --mail-from bench@example.com"
                                " --mail-rcpt support@example.com " +
                                source;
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

// An output that takes everything and keeps nothing, so that only the encoder is timed.
class Discard : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Text lines of varied length with some 8-bit bytes, "=" and blanks, as a report or a log.
std::string QuotedSource() {
    std::string text;
    text.reserve(static_cast<size_t>(kQuotedTextSize) + 256);
    uint32_t x = 54321;
    while (static_cast<int64_t>(text.size()) < kQuotedTextSize) {
        x = x * 1103515245u + 12345u;
        const size_t length = 20 + (x >> 16) % 120;
        for (size_t i = 0; i < length; ++i) {
            x = x * 1103515245u + 12345u;
            const uint32_t r = (x >> 16) % 64;
            text += r < 8    ? ' '
                    : r == 8 ? '='
                    : r == 9 ? static_cast<char>(0xC3)
                             : static_cast<char>('a' + r % 26);
        }
        text += "\r\n";
    }
    return text;
}

struct Speed {
    double wall;
    double processor;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// MB/s of source bytes through the message encoder, the median of a few runs: by the clock,
// and by this thread's processor time, which the other work on a loaded machine leaves alone.
Speed EncoderSpeed(std::string bytes, uint8_t encoding) {
    const double size = static_cast<double>(bytes.size());
    TmsMessage message;
    message.Sender.setAddress("bench@example.com");
    message.Recipients.AddAddress("support@example.com", "");
    auto item = std::make_unique<TmsAttItem>();
    item->SetFileName("data.bin");
    item->ContentType = "application/octet-stream";
    item->Encoding = encoding;
    item->Contents.SetBytes(std::move(bytes));
    message.Attachments().Add(std::move(item));
    std::vector<double> wall;
    std::vector<double> processor;
    for (int i = 0; i < kEncoderRuns; ++i) {
        Discard sink;
        std::ostream out(&sink);
        const double start = Now();
        const double cpu = ThreadCpuSeconds();
        message.EncodeTo(out);
        processor.push_back(size / (ThreadCpuSeconds() - cpu) / 1e6);
        wall.push_back(size / (Now() - start) / 1e6);
    }
    return {bench::Median(wall), bench::Median(processor)};
}

std::string AttachmentBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempDir root;
    const std::string attachment = root / "backup.zip";
    MakeAttachment(attachment);
    const std::filesystem::path delivered = root / "delivered";
    std::filesystem::create_directory(delivered);
    const bool python = argc > 1 && std::string(argv[1]) == "--aiosmtpd";
    const std::string sink =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "smtp_sink";
    ServerProcess server(python ? PythonScript("smtp_server.py", {delivered.string()}, "mail")
                                : std::vector<std::string>{sink, delivered.string()});
    std::printf("server: %s\n", python ? "aiosmtpd (Python)" : "the benchmark's SMTP sink (C++)");

    const std::string text = root / "message.eml";
    {
        TmsMessage message;
        FillMessage(message, attachment);
        std::ofstream out(text, std::ios::binary);
        message.EncodeTo(out);
    }
    const uintmax_t textSize = std::filesystem::file_size(text);

    // Ours and curl take turns, so that a burst of load on the machine weighs on a pair, not
    // on the figure; the first pair only warms up.
    const std::string mime = "-H 'From: bench@example.com' -H 'To: support@example.com'"
                             " -H 'Subject: Benchmark'"
                             " -F '=A backup for the support.;type=text/plain'"
                             " -F '=@" +
                             attachment + ";encoder=base64'";
    std::vector<Run> ours;
    std::vector<Run> curl;
    std::vector<Run> curlText;
    for (int i = 0; i <= kPairs; ++i) {
        const Run mine = Ours(server.Address(), attachment);
        // The server keeps the empty line that goes before ".".
        Check("ours", TakeDelivered(delivered), textSize + 2);
        const Run theirs = Curl(server.Address(), mime);
        // curl's headers and boundaries are its own: the same attachment, encoded alike.
        const uintmax_t curlSize = TakeDelivered(delivered);
        if (curlSize + 4096 < textSize || curlSize > textSize + 4096) {
            Check("curl", curlSize, textSize);
        }
        const Run sendOnly = Curl(server.Address(), "--upload-file " + text);
        Check("curl", TakeDelivered(delivered), textSize);
        if (i > 0) {
            ours.push_back(mine);
            curl.push_back(theirs);
            curlText.push_back(sendOnly);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long ourPeakKiB = usage.ru_maxrss;
    // After the sends: these hold their sources in memory, which the peak above leaves out.
    const Speed base64Speed = EncoderSpeed(AttachmentBytes(attachment), 1);
    const Speed quotedSpeed = EncoderSpeed(QuotedSource(), 2);

    const auto median = [](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.*field);
        }
        return bench::Median(values);
    };
    std::vector<double> timeRatios;
    std::vector<double> cpuRatios;
    std::vector<double> textTimeRatios;
    std::vector<double> textCpuRatios;
    for (size_t i = 0; i < ours.size(); ++i) {
        timeRatios.push_back(ours[i].seconds / curl[i].seconds);
        cpuRatios.push_back(ours[i].cpu / curl[i].cpu);
        textTimeRatios.push_back(ours[i].seconds / curlText[i].seconds);
        textCpuRatios.push_back(ours[i].cpu / curlText[i].cpu);
    }
    std::printf("attachment MiB: %.1f\n", static_cast<double>(kAttachmentSize) / (1 << 20));
    std::printf("encoded text MiB: %.1f\n", static_cast<double>(textSize) / (1 << 20));
    std::printf("pairs: %d\n", kPairs);
    std::printf("time ours s: %.3f\n", median(ours, &Run::seconds));
    std::printf("time curl s: %.3f\n", median(curl, &Run::seconds));
    std::printf("time curl sending the encoded text s: %.3f\n", median(curlText, &Run::seconds));
    std::printf("time ours of it encoding s: %.3f\n", median(ours, &Run::encoding));
    std::printf("processor time ours s: %.3f\n", median(ours, &Run::cpu));
    std::printf("processor time curl s: %.3f\n", median(curl, &Run::cpu));
    std::printf("processor time curl sending the encoded text s: %.3f\n",
                median(curlText, &Run::cpu));
    std::printf("base64 encoder MB/s: %.0f\n", base64Speed.wall);
    std::printf("base64 encoder MB/s of processor time: %.0f\n", base64Speed.processor);
    std::printf("quoted-printable encoder MB/s: %.0f\n", quotedSpeed.wall);
    std::printf("quoted-printable encoder MB/s of processor time: %.0f\n", quotedSpeed.processor);
    std::printf("peak memory ours MiB: %.1f\n", static_cast<double>(ourPeakKiB) / 1024);
    std::printf("peak memory ours / attachment: %.2f\n",
                static_cast<double>(ourPeakKiB) * 1024 / static_cast<double>(kAttachmentSize));
    // Against curl sending text ours encoded: ours also encodes, curl only sends.
    bench::PrintRatios("smtp_send processor, curl sending the encoded text", textCpuRatios);
    bench::PrintRatios("smtp_send, curl sending the encoded text", textTimeRatios);
    bench::PrintRatios("smtp_send processor", cpuRatios);
    bench::PrintRatios("smtp_send", timeRatios);
    return 0;
}
