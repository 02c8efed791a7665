/*
 * Reads an HTTP response once the request has gone out. The head goes line by line into
 * ResponseHeaders. The body goes into ResponseBody, either as chunks or by Content-Length, and is
 * then rewound for reading.
 */
#include "net/aghttp.h"

#include "net/aghttp_parse.h"

#include <algorithm>
#include <cctype>

namespace obnovnik {

int TagHTTP::ReadHeaders() {
    ResponseHeaders.clear();
    std::string line;
    do {
        // The empty line that ends the head is stored as well, as the last entry.
        ReadLine(line, kHeaderLine);
        ResponseHeaders.push_back(line);
    } while (!line.empty());
    if (ResponseHeaders.empty()) {
        return -1;
    }
    return ParseStatusCode(ResponseHeaders.front());
}

void TagHTTP::ReadBody() {
    ResponseBody.str(std::string());
    ResponseBody.clear();
    std::string encoding = GetHeaderValue(ResponseHeaders, "Transfer-Encoding");
    std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (encoding.find("chunked") != std::string::npos) {
        for (;;) {
            std::string line;
            ReadLine(line);
            if (line.empty()) {
                // The line end after the previous chunk's data.
                ReadLine(line);
            }
            const int32_t size = ParseChunkSize(line);
            if (size <= 0) {
                // The last chunk, or a size line that is not a number; trailers stay unread.
                break;
            }
            ReceiveToStream(ResponseBody, size);
        }
    } else {
        // A value that is not a number gives -1, and the body is then read until the server
        // closes.
        ReceiveToStream(ResponseBody,
                        ParseContentLength(GetHeaderValue(ResponseHeaders, "Content-Length")));
    }
    // Clears the flags the writes may have set and moves the read position to the start, so
    // callers read the body from its beginning.
    ResponseBody.clear();
    ResponseBody.seekg(0);
}

} // namespace obnovnik
