// The SQL Server stand-in's readers of what a client sends: the packets of a message, the
// PRELOGIN option table, the LOGIN7 record and the text of a SQL batch with its tokens. The
// batches are not run: running SQL is SQLite's business, and it could write anywhere.
#include "batch_text.h"
#include "login7.h"
#include "packet_stream.h"
#include "prelogin.h"
#include "sql_error.h"
#include "statement_router.h"
#include "tsql_lexer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace obnovnik::standin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    const int buffer = 4 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::send(ends[1], data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::shutdown(ends[1], SHUT_WR);
    PacketStream stream(ends[0]);
    try {
        for (;;) {
            const Message message = stream.Read();
            switch (message.type) {
            case kPrelogin:
                CheckPrelogin(message.payload);
                break;
            case kLogin7:
                ParseLogin7(message.payload);
                break;
            case kSqlBatch: {
                const std::string sql = BatchText(message.payload);
                CommandOf(sql);
                try {
                    LexTsql(sql);
                } catch (const SqlFailure&) {
                    // An unclosed quote or comment: the batch's error, the session goes on.
                }
                break;
            }
            default:
                break;
            }
        }
    } catch (const SessionEnd&) {
        // The end of the input, or a broken message: the session ends.
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
