/*
 * Fetches and posts over HTTP with one fresh curl handle per call, blocking the caller until the
 * transfer ends. While curl runs, it hands body bytes to a Sink that enforces the size limit and,
 * for a post, header lines to a list inside the reply. Failures of the transfer become exceptions,
 * whereas an HTTP error status such as 404 is returned as an ordinary reply for the caller to
 * judge. The two requests differ on purpose: a get may follow redirects and use a proxy, a post
 * does neither.
 */
#include "Platform/HTTPFetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace quillmere::HTTPFetch {

namespace {

// curl's global set-up must be done before any handle is made. When the lambda throws,
// std::call_once leaves the flag unset, so the next request tries again.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw FetchError("the HTTP library couldn't start");
        }
    });
}

// Shared by curl's write callback and the function that runs the transfer. `body` never grows
// beyond `limit`; `overflow` tells a reply cut off for its size from other write errors.
struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // The subtraction can't wrap, because the body never exceeds the limit. With a limit of 10 and
    // 7 bytes held, a chunk of 4 is more than the 3 left and is refused whole.
    if (bytes > sink->limit - sink->body.size()) {
        sink->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, bytes);
    return bytes;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Collects the header lines of the final answer; a status line starts afresh,
// so an interim "100 Continue" leaves nothing behind.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    // curl calls this once per complete header line, line ending included, and takes any return
    // value other than `bytes` as a failure. "Content-Type: text/plain\r\n" is stored as
    // "content-type" and "text/plain"; the blank line that closes the headers has no colon and is
    // passed over.
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        headers->clear();
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bytes;
    std::string name = lowerASCII(line.substr(0, colon));
    std::string value(trimmed(line.substr(colon + 1)));
    // Each name is held once: when a header is repeated, the last value wins.
    for (auto& entry : *headers) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return bytes;
        }
    }
    headers->emplace_back(std::move(name), std::move(value));
    return bytes;
}

std::string tooLarge(std::size_t limit) {
    return "the reply is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

Reply get(const std::string& url, const Options& options) {
    const bool secure = startsWithNoCase(url, "https://");
    if (!secure && !startsWithNoCase(url, "http://")) {
        throw FetchError("only http and https addresses can be fetched");
    }
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw FetchError("the HTTP library couldn't start a request");
    CURL* curl = handle.get();

    Sink sink;
    sink.limit = options.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    // Rounded up, since curl counts the low-speed time in whole seconds: 1500 ms gives 2499 / 1000
    // = 2, and 200 ms gives 1 where plain division would give 0.
    const long seconds = static_cast<long>((options.timeout.count() + 999) / 1000);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that began over https can't be redirected down to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // An idle transfer ends after the time-out; a slow but moving one goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Zero would switch the idle check off, hence at least one second.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds > 0 ? seconds : 1L);
    // Lets curl give up early when the server announces too large a size; `collect` catches
    // replies whose size isn't announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // The loopback interface is never reached through a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    // Looked at before the general check: a refusal by `collect` reaches here as CURLE_WRITE_ERROR
    // and would otherwise be reported as a failed write.
    if (code == CURLE_FILESIZE_EXCEEDED || sink.overflow) {
        throw ReplyTooLarge(tooLarge(options.maxBytes));
    }
    if (code != CURLE_OK) {
        // The buffer starts out zeroed, so an empty one means curl left no details and its
        // standard text for the code is used.
        throw FetchError(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code)));
    }
    Reply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(sink.body);
    return reply;
}

// Names are stored in lower case and compared exactly, so a name asked for with a capital is never
// found. The pointer refers into `headers` and lasts only as long as that entry.
const std::string* PostReply::header(std::string_view lowerCaseName) const {
    for (const auto& entry : headers) {
        if (entry.first == lowerCaseName) return &entry.second;
    }
    return nullptr;
}

PostReply post(const std::string& url, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers, const Options& options) {
    if (!startsWithNoCase(url, "http://")) throw FetchError("only plain http addresses can be posted to");
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw FetchError("the HTTP library couldn't start a request");
    CURL* curl = handle.get();

    // An empty "Expect:" stops curl announcing larger bodies with 100-continue.
    std::vector<std::string> lines{"Content-Type: application/octet-stream", "Expect:"};
    for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
    for (const std::string& line : lines) {
        // On failure append returns null and leaves the old list alone; `list` still owns it and
        // frees it as the exception leaves.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) throw FetchError("the HTTP library couldn't build the request");
        (void)list.release();
        // Append usually returns the same head it was given. Ownership is therefore released
        // first, as a plain reset would free the list just extended.
        list.reset(grown);
    }

    Sink sink;
    sink.limit = options.maxBytes;
    PostReply reply;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so `body` must stay valid until the transfer ends.
    // The explicit size lets it hold zero bytes and do without a terminator.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect is not followed; its 3xx status goes back to the caller in the reply.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    // Unlike the idle limit in `get`, this caps the whole exchange, connecting included, even
    // while data is still moving.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // Direct connections only: a user's proxy setting never sees peer traffic.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_FILESIZE_EXCEEDED || sink.overflow) throw ReplyTooLarge(tooLarge(options.maxBytes));
    if (code != CURLE_OK) {
        throw FetchError(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(sink.body);
    return reply;
}

// Meant for one component, not a whole address, since "/" and ":" are encoded as well. It works
// byte by byte: a space becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 is negative, and shifting it would give an
        // index outside `digits`.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace quillmere::HTTPFetch
