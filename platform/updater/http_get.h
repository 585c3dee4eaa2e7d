// One HTTPS GET through libcurl for the updater: a fresh client per request, certificate and
// host-name verification always on (trust store: SSL_CERT_FILE / SSL_CERT_DIR when set, as
// OpenSSL reads them, else libcurl's default), proxies from the environment (the lower- and
// upper-case variables, lower-case first) unless the caller names one or none, redirects
// followed only to the allowed protocols, a connect time-out, an abort when no byte arrives for
// the stall time, and an optional limit on the whole request. The body streams to a callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::updater {

using Header = std::pair<std::string, std::string>;

struct ProxySetting {
  enum class Mode { environment, url, none } mode = Mode::environment;
  std::string url;  // for Mode::url
};

struct Timeouts {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};  // abort when no byte arrives for this long
};

struct HttpOptions {
  std::vector<Header> headers;
  ProxySetting proxy;
  Timeouts timeouts;
  std::chrono::milliseconds time_limit{0};  // the whole request; zero: none
  std::string protocols = "https";  // libcurl's protocol list, also for redirects
  // A Content-Length that is no u64 counts as absent (the body then ends with the connection)
  // instead of failing the request; a valid one is enforced here: the transfer stops when it
  // is reached, and more data than announced, or less before the connection ends, fails it.
  bool lenient_length = false;
};

struct ResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;  // only when the header is a valid u64 decimal
};

// The User-Agent of every updater request ("halvoran-updater/<facility version>").
std::string_view updater_user_agent();

// Sends the GET. `on_head` runs once with the final response's status and length as soon as its
// header block has ended (before any body byte); returning false skips the body.
// `on_chunk` receives the body piece by piece; returning false ends the transfer with
// `chunk_error` as its text. The result is the head, or libcurl's error
// text; `head_seen` tells whether a response had arrived before a failure.
struct HttpResult {
  std::expected<ResponseHead, std::string> head;
  bool head_seen = false;
};
inline constexpr std::string_view kChunkRefused = "the receiver refused the data";
HttpResult http_get(const std::string& url, const HttpOptions& options,
                    const std::function<bool(const ResponseHead&)>& on_head,
                    const std::function<bool(std::string_view chunk)>& on_chunk);

// The value of a Content-Length header line (after its colon): a u64 in decimal digits,
// blanks, tabs and the line end around it allowed; anything else counts as no length.
std::optional<uint64_t> parse_content_length(std::string_view value);

// True when a header with this name (ASCII case-insensitive) is in the list.
bool has_header(const std::vector<Header>& headers, std::string_view name);

}  // namespace platform::updater
