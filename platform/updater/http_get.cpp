/*
 * Runs one blocking GET on a fresh libcurl handle and turns its callbacks into a single head call
 * followed by body chunks. http_get sets the options and lends a Transfer record to on_header_line
 * and on_body, which update it while curl_easy_perform runs. These callbacks end a transfer early
 * by returning an error value, even when that is the wanted outcome, so the flags in Transfer are
 * consulted before libcurl's return code. In lenient mode libcurl ignores Content-Length and the
 * callbacks count the body themselves.
 */
#include "platform/updater/http_get.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace platform::updater {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBuffer = 256 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Lives on the stack of http_get for one request. The two function pointers refer to that call's
// arguments, so they are valid only while it runs.
struct Transfer {
  CURL* curl = nullptr;
  const std::function<bool(const ResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
  bool lenient_length = false;
  ResponseHead head;
  bool head_seen = false;
  bool location_seen = false;  // in the current header block
  bool body_skipped = false;
  bool chunk_refused = false;
  bool complete = false;  // the announced length has arrived (lenient_length)
  uint64_t received = 0;
  std::string failure;

  // Runs the head callback once, with the final status libcurl reports.
  bool deliver_head() {
    head_seen = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    return (*on_head)(head);
  }
  // Whether the header block that just ended belongs to the final response: not an interim
  // answer, and not a redirect that libcurl goes on to follow.
  bool final_block() const {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return false;
    // A 302 with a Location header is passed over because another response follows; a 302 without
    // one is final, and so is a 304.
    return !(status >= 300 && status <= 399 && status != 304 && location_seen);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.head_seen) return length;  // trailers
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    t.head.content_length.reset();  // a new response (after a redirect or an interim answer)
    t.location_seen = false;
  } else if (trim(line).empty()) {
    if (!t.final_block()) return length;
    if (!t.deliver_head()) {
      t.body_skipped = true;
      return 0;  // ends the transfer
    }
    // An empty body brings no on_body call that could mark the end, and libcurl, told to ignore
    // the length, might wait for the connection to close. The transfer is therefore ended here.
    if (t.lenient_length && t.head.content_length == 0u) {
      t.complete = true;
      return 0;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view name = trim(line.substr(0, colon));
    if (iequals(name, "content-length")) t.head.content_length = parse_content_length(line.substr(colon + 1));
    if (iequals(name, "location")) t.location_seen = true;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Covers a body that arrives with no final header block seen, so that on_chunk does not run
  // before on_head.
  if (!t.head_seen && !t.deliver_head()) {
    t.body_skipped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  const std::optional<uint64_t> announced = t.lenient_length ? t.head.content_length : std::nullopt;
  // The received count never exceeds the announced length, so the subtraction cannot wrap. With 10
  // bytes announced and 8 received, a chunk of 3 fails as a whole, before on_chunk sees it.
  if (announced && length > *announced - t.received) {
    t.failure = fmt::format("the response body is longer than its Content-Length of {} bytes", *announced);
    return CURL_WRITEFUNC_ERROR;
  }
  if (!(*t.on_chunk)(std::string_view(data, length))) {
    t.chunk_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += length;
  if (announced && t.received == *announced) {
    t.complete = true;  // a server that keeps the connection open is not waited for
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The first of these environment variables that is set to a non-empty text.
const char* environment_value(std::initializer_list<std::string> names) {
  for (const auto& name : names) {
    if (const char* value = std::getenv(name.c_str()); value && *value) return value;
  }
  return nullptr;
}

std::string ascii_case(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The proxy variables for a URL of this scheme, read here because libcurl takes only some of
// their upper-case spellings: <scheme>_proxy, <SCHEME>_PROXY, all_proxy, ALL_PROXY and
// no_proxy, NO_PROXY, the lower-case name first.
void use_environment_proxy(CURL* c, const std::string& url) {
  const std::string_view scheme = std::string_view(url).substr(0, url.find(':'));
  const char* proxy = environment_value(
      {ascii_case(scheme, false) + "_proxy", ascii_case(scheme, true) + "_PROXY", "all_proxy", "ALL_PROXY"});
  // An empty string, unlike an unset option, stops libcurl from looking up proxy variables on its
  // own.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy : "");
  if (const char* bypass = environment_value({"no_proxy", "NO_PROXY"})) curl_easy_setopt(c, CURLOPT_NOPROXY, bypass);
}

void global_init() {
  // Global initialisation is not thread-safe in every libcurl build, so requests starting on
  // several threads must not run it at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. After 1844674407370955161 a final digit 5 gives
    // exactly UINT64_MAX and is accepted, while a 6 lowers the bound to 1844674407370955160 and is
    // rejected.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::string_view updater_user_agent() { return "halvoran-updater/" HALVORAN_UPDATER_VERSION; }

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return true;
  }
  return false;
}

HttpResult http_get(const std::string& url, const HttpOptions& options,
                    const std::function<bool(const ResponseHead&)>& on_head,
                    const std::function<bool(std::string_view chunk)>& on_chunk) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return {std::unexpected(std::string("could not create an HTTP client")), false};
  CURL* c = curl.get();

  curl_slist* list = nullptr;
  for (const auto& [key, value] : options.headers) list = curl_slist_append(list, (key + ": " + value).c_str());
  // libcurl stores the pointer without copying the list, so the list must live until the transfer
  // is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  Transfer t;
  t.curl = c;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.lenient_length = options.lenient_length;
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string user_agent(updater_user_agent());

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  // Redirects get the same list as the first request, so an https URL cannot lead to http unless
  // the caller allows both.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for time-outs, which do not mix well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.timeouts.connect.count()));
  // Works as a pair with the next option: a speed below one byte per second throughout the stall
  // time aborts the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.timeouts.stall.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  // In lenient mode libcurl neither rejects a malformed Content-Length nor ends the body by it;
  // on_header_line, on_body and the check after the transfer take over that work.
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, options.lenient_length ? 1L : 0L);
  // Without this, the header block of a proxy's answer to CONNECT would reach on_header_line as if
  // it came from the server.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl keeps its built-in CA bundle even when OpenSSL's variables name another one.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(c, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(c, CURLOPT_CAPATH, dir);
  switch (options.proxy.mode) {
    case ProxySetting::Mode::environment: use_environment_proxy(c, url); break;
    case ProxySetting::Mode::url: curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.url.c_str()); break;
    // The asterisk matches every host, so proxies named in the environment are bypassed as well.
    case ProxySetting::Mode::none: curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); break;
  }

  const CURLcode rc = curl_easy_perform(c);
  // In both cases a callback stopped the transfer on purpose and rc holds a write error, so this
  // test has to come before the one on rc.
  if (t.body_skipped || t.complete) return {t.head, true};
  if (t.chunk_refused) return {std::unexpected(std::string(kChunkRefused)), true};
  if (!t.failure.empty()) return {std::unexpected(std::move(t.failure)), true};
  if (rc != CURLE_OK) {
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    return {std::unexpected(std::move(text)), t.head_seen};
  }
  // A transfer can succeed without a header block having passed final_block or a body byte having
  // arrived; the caller still gets its one head call.
  if (!t.head_seen && !t.deliver_head()) return {t.head, true};
  // With the length ignored, libcurl reports an early close as success. If 100 bytes were
  // announced and 60 came, this fails with 40 remaining.
  if (t.lenient_length && t.head.content_length && t.received < *t.head.content_length) {
    return {std::unexpected(fmt::format("transfer closed with {} bytes remaining to read",
                                        *t.head.content_length - t.received)),
            true};
  }
  return {t.head, true};
}

}  // namespace platform::updater
