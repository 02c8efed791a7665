// Round trips and a large result set through the ODBC layer and through unixODBC's isql, both
// against the SQL Server stand-in over a connection of their own per run. The two take turns,
// run by run, so that whatever else the machine does falls on both: a warm-up pair, then
// kPairs pairs. Each figure is a rate (per second, higher is better) and each ratio is ours'
// rate over isql's, so above 1 ours is faster; the median of the pairs' ratios is the figure.
// The rates per second of the client's processor time leave out how long the machine's
// scheduler takes to wake either side, which swings widely on a shared machine.
#include "db/odbcdbc.h"
#include "db/odbcstmt.h"
#include "figures.h"
#include "fixtures/sqlserver_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace obnovnik;

namespace {

constexpr int kRoundTrips = 10000;
constexpr int kRows = 100000;
constexpr int kPairs = 11;
constexpr const char* kDsn = "ObnovnikBench";
constexpr const char* kRoundTripSql = "select @@spid";
constexpr const char* kRowsSql = "select Id, Naziv, Znesek from Vrstice";
// Far beyond what isql needs on a slow machine; a hang ends the run instead.
constexpr auto kIsqlLimit = std::chrono::minutes(2);

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A moment of a run: the clock, and the processor time the client has used until then.
struct Stamp {
    Clock::time_point wall;
    double processor = 0; // seconds
};

Stamp OursNow() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return {Clock::now(), static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9};
}

// isql's processor time so far, as the scheduler accounts it.
Stamp IsqlNow(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (!(in >> nanoseconds)) {
        throw std::runtime_error("cannot read isql's processor time");
    }
    return {Clock::now(), nanoseconds / 1e9};
}

// One run's rates: per second, and per second of the client's processor time.
struct Rates {
    double roundTrips = 0;
    double rows = 0;
    double roundTripsProcessor = 0;
    double rowsProcessor = 0;
};

Rates MakeRates(const Stamp& start, const Stamp& roundTripsDone, const Stamp& rowsDone) {
    return {kRoundTrips / Seconds(start.wall, roundTripsDone.wall),
            kRows / Seconds(roundTripsDone.wall, rowsDone.wall),
            kRoundTrips / (roundTripsDone.processor - start.processor),
            kRows / (rowsDone.processor - roundTripsDone.processor)};
}

Rates Ours() {
    THdbc db;
    db.DataSource = kDsn;
    db.UserName = "sa";
    db.Password = SqlServerFixture::kPassword;
    db.Connect();
    THstmt stmt(&db);
    // Read to the end of the result, as isql does, so that no cursor is cut short.
    const auto roundTrip = [&stmt] {
        stmt.setSQL(kRoundTripSql);
        stmt.Execute();
        std::string spid;
        while (stmt.FetchNext()) {
            spid = stmt.ColAsString(1);
        }
        if (spid.empty()) {
            throw std::runtime_error("ours: select @@spid gave no row");
        }
    };
    // Untimed, as isql's first line.
    roundTrip();
    const Stamp start = OursNow();
    for (int i = 0; i < kRoundTrips; ++i) {
        roundTrip();
    }
    const Stamp roundTripsDone = OursNow();
    stmt.setSQL(kRowsSql);
    stmt.Execute();
    int rows = 0;
    size_t characters = 0;
    while (stmt.FetchNext()) {
        for (int column = 1; column <= 3; ++column) {
            characters += stmt.ColAsString(column).size();
        }
        ++rows;
    }
    const Stamp rowsDone = OursNow();
    stmt.Close();
    if (rows != kRows || characters == 0) {
        throw std::runtime_error("ours: got " + std::to_string(rows) + " rows");
    }
    return MakeRates(start, roundTripsDone, rowsDone);
}

// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// isql with its standard input and output on pipes; killed and reaped on scope exit unless it
// has been waited for.
class Isql {
public:
    Isql() {
        std::vector<std::string> args = {"isql", "-b", "-e", "-3",
                                         "-d,",  kDsn, "sa", SqlServerFixture::kPassword};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        Fd inRead(in[0]);
        input_.Reset(in[1]);
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        Fd outWrite(out[1]);
        output_.Reset(out[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inRead.Get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
        const int rc = ::posix_spawnp(&pid_, "isql", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start isql (Debian package unixodbc)");
        }
        ::fcntl(input_.Get(), F_SETFL, O_NONBLOCK);
    }
    ~Isql() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Isql(const Isql&) = delete;
    Isql& operator=(const Isql&) = delete;

    Fd& Input() { return input_; }
    Fd& Output() { return output_; }
    pid_t Pid() const { return pid_; }
    // The exit status once it has ended.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    Fd input_;
    Fd output_;
};

bool AllDigits(const std::string& line) {
    return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// isql executes one statement a line and writes one line a row, flushed at once, so the time
// each line arrives is the time its row reached isql's output. The lines are one for the
// untimed first round trip, one a timed round trip, then the rows.
Rates Reference() {
    constexpr int kLines = 1 + kRoundTrips + kRows;
    std::string script;
    for (int i = 0; i <= kRoundTrips; ++i) {
        script += std::string(kRoundTripSql) + "\n";
    }
    script += std::string(kRowsSql) + "\n";

    Isql isql;
    const auto deadline = Clock::now() + kIsqlLimit;
    size_t written = 0;
    int lines = 0;
    std::string line;
    Stamp start;
    Stamp roundTripsDone;
    Stamp rowsDone;
    char buffer[65536];
    for (;;) {
        if (written == script.size()) {
            isql.Input().Reset();
        }
        pollfd waits[2] = {{isql.Output().Get(), POLLIN, 0}, {isql.Input().Get(), POLLOUT, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 ||
            ::poll(waits, isql.Input().Get() >= 0 ? 2 : 1, static_cast<int>(left)) <= 0) {
            throw std::runtime_error("isql did not finish in time");
        }
        if (waits[1].revents != 0 && isql.Input().Get() >= 0) {
            const ssize_t n =
                ::write(isql.Input().Get(), script.data() + written, script.size() - written);
            if (n < 0) {
                throw std::runtime_error("isql stopped reading its statements");
            }
            written += static_cast<size_t>(n);
        }
        if (waits[0].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(isql.Output().Get(), buffer, sizeof buffer);
        if (n < 0) {
            throw std::runtime_error("cannot read isql's output");
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            const int at = lines++;
            if (at <= kRoundTrips && !AllDigits(line)) {
                throw std::runtime_error("isql: unexpected line " + line);
            }
            if (at == 0) {
                start = IsqlNow(isql.Pid());
            } else if (at == kRoundTrips) {
                roundTripsDone = IsqlNow(isql.Pid());
            } else if (at == kLines - 1) {
                rowsDone = IsqlNow(isql.Pid());
            }
            line.clear();
        }
    }
    const int status = isql.Wait();
    if (status != 0 || lines != kLines) {
        throw std::runtime_error("isql ended with status " + std::to_string(status) + " after " +
                                 std::to_string(lines) + " lines");
    }
    return MakeRates(start, roundTripsDone, rowsDone);
}

void MakeTable(const SqlServerFixture& server) {
    server.MakeDatabase("Bench", "create table Vrstice(Id integer primary key, Naziv varchar(40), "
                                 "Znesek float);"
                                 "insert into Vrstice with recursive n(i) as (select 1 union all "
                                 "select i + 1 from n where i < " +
                                     std::to_string(kRows) +
                                     ") select i, 'vrstica ' || i, i * 1.25 from n;");
}

} // namespace

int main() {
    // A write to an isql that has ended must give an error, not end the run.
    ::signal(SIGPIPE, SIG_IGN);
    try {
        SqlServerFixture server;
        MakeTable(server);
        // Both clients log in the same way: SQLConnect to this data source.
        SqlServerFixture::WriteDataSources("[" + std::string(kDsn) +
                                           "]\n"
                                           "Driver = SQL Server\n"
                                           "Server = 127.0.0.1\n"
                                           "Port = " +
                                           std::to_string(server.Port()) +
                                           "\n"
                                           "Database = Bench\n"
                                           "ClientCharset = UTF-8\n");
        Ours();
        Reference();
        std::vector<Rates> ours;
        std::vector<Rates> isql;
        std::vector<double> roundTripRatios;
        std::vector<double> rowRatios;
        std::vector<double> roundTripProcessorRatios;
        std::vector<double> rowProcessorRatios;
        for (int pair = 0; pair < kPairs; ++pair) {
            ours.push_back(Ours());
            isql.push_back(Reference());
            roundTripRatios.push_back(ours.back().roundTrips / isql.back().roundTrips);
            rowRatios.push_back(ours.back().rows / isql.back().rows);
            roundTripProcessorRatios.push_back(ours.back().roundTripsProcessor /
                                               isql.back().roundTripsProcessor);
            rowProcessorRatios.push_back(ours.back().rowsProcessor / isql.back().rowsProcessor);
        }
        const auto median = [](const std::vector<Rates>& runs, double Rates::*figure) {
            std::vector<double> values;
            for (const Rates& run : runs) {
                values.push_back(run.*figure);
            }
            return bench::Median(values);
        };
        std::printf("pairs: %d\n", kPairs);
        std::printf("round trips per second ours: %.0f\n", median(ours, &Rates::roundTrips));
        std::printf("round trips per second isql: %.0f\n", median(isql, &Rates::roundTrips));
        std::printf("rows per second ours: %.0f\n", median(ours, &Rates::rows));
        std::printf("rows per second isql: %.0f\n", median(isql, &Rates::rows));
        std::printf("round trips per processor second ours: %.0f\n",
                    median(ours, &Rates::roundTripsProcessor));
        std::printf("round trips per processor second isql: %.0f\n",
                    median(isql, &Rates::roundTripsProcessor));
        std::printf("rows per processor second ours: %.0f\n", median(ours, &Rates::rowsProcessor));
        std::printf("rows per processor second isql: %.0f\n", median(isql, &Rates::rowsProcessor));
        std::printf("ratios: ours' rate over isql's, higher is better\n");
        bench::PrintRatios("roundtrip processor", roundTripProcessorRatios);
        bench::PrintRatios("rows processor", rowProcessorRatios);
        bench::PrintRatios("roundtrip", roundTripRatios);
        bench::PrintRatios("rows", rowRatios);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "odbc_roundtrip: %s\n", error.what());
        return 1;
    }
}
