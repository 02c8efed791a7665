// Round trips and a large result set through the ODBC layer and through unixODBC's isql, both
// against the SQL Server stand-in over one connection each, in one run; each side does the
// work in several rounds and keeps its best.
#include "db/odbcdbc.h"
#include "db/odbcstmt.h"
#include "fixtures/sqlserver_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace obnovnik;

namespace {

constexpr int kRoundTrips = 10000;
constexpr int kRows = 100000;
constexpr int kRounds = 5;
constexpr const char* kDsn = "ObnovnikBench";
constexpr const char* kRoundTripSql = "select @@spid";
constexpr const char* kRowsSql = "select Id, Naziv, Znesek from Vrstice";
// Far beyond what either side needs on a slow machine; a hang ends the run instead.
constexpr auto kIsqlLimit = std::chrono::minutes(5);

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Rates {
    double roundTrips = 0; // per second
    double rows = 0;       // per second

    // The best of the rounds: the machine is shared, and other work only ever slows a round.
    void Keep(double roundTripSeconds, double rowSeconds) {
        roundTrips = std::max(roundTrips, kRoundTrips / roundTripSeconds);
        rows = std::max(rows, kRows / rowSeconds);
    }
};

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
    Rates rates;
    for (int round = 0; round < kRounds; ++round) {
        // Untimed, as isql's first line of a round.
        roundTrip();
        const auto start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            roundTrip();
        }
        const auto roundTripsDone = Clock::now();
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
        const auto rowsDone = Clock::now();
        stmt.Close();
        if (rows != kRows || characters == 0) {
            throw std::runtime_error("ours: got " + std::to_string(rows) + " rows");
        }
        rates.Keep(Seconds(start, roundTripsDone), Seconds(roundTripsDone, rowsDone));
    }
    return rates;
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
// each line arrives is the time its row reached isql's output. Every round is one line for the
// untimed first round trip, one a timed round trip, then the rows.
Rates Reference() {
    constexpr int kRoundLines = 1 + kRoundTrips + kRows;
    std::string script;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i <= kRoundTrips; ++i) {
            script += std::string(kRoundTripSql) + "\n";
        }
        script += std::string(kRowsSql) + "\n";
    }

    Isql isql;
    const auto deadline = Clock::now() + kIsqlLimit;
    size_t written = 0;
    int lines = 0;
    std::string line;
    Clock::time_point start;
    Clock::time_point roundTripsDone;
    Rates rates;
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
            const int at = lines++ % kRoundLines;
            if (at <= kRoundTrips && !AllDigits(line)) {
                throw std::runtime_error("isql: unexpected line " + line);
            }
            if (at == 0) {
                start = Clock::now();
            } else if (at == kRoundTrips) {
                roundTripsDone = Clock::now();
            } else if (at == kRoundLines - 1) {
                rates.Keep(Seconds(start, roundTripsDone), Seconds(roundTripsDone, Clock::now()));
            }
            line.clear();
        }
    }
    const int status = isql.Wait();
    if (status != 0 || lines != kRounds * kRoundLines) {
        throw std::runtime_error("isql ended with status " + std::to_string(status) + " after " +
                                 std::to_string(lines) + " lines");
    }
    return rates;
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
        const Rates ours = Ours();
        const Rates isql = Reference();
        std::printf("round trips per second ours: %.0f\n", ours.roundTrips);
        std::printf("round trips per second isql: %.0f\n", isql.roundTrips);
        std::printf("rows per second ours: %.0f\n", ours.rows);
        std::printf("rows per second isql: %.0f\n", isql.rows);
        std::printf("ratio roundtrip: %.2f\n", ours.roundTrips / isql.roundTrips);
        std::printf("ratio rows: %.2f\n", ours.rows / isql.rows);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "odbc_roundtrip: %s\n", error.what());
        return 1;
    }
}
