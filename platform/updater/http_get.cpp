#include "platform/updater/http_get.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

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

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

struct Transfer {
  CURL* curl = nullptr;
  const std::function<bool(const ResponseHead&)>* on_head;
  const std::function<bool(std::string_view)>* on_chunk;
  ResponseHead head;
  bool head_seen = false;
  bool body_skipped = false;
  bool chunk_refused = false;

  // Runs the head callback once, with the final status libcurl reports.
  bool deliver_head() {
    head_seen = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    return (*on_head)(head);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.head.content_length.reset();  // a new response (after a redirect or an interim answer)
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos &&
                                                   iequals(trim(line.substr(0, colon)), "content-length")) {
    t.head.content_length = parse_u64(trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.head_seen && !t.deliver_head()) {
    t.body_skipped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!(*t.on_chunk)(std::string_view(data, size * count))) {
    t.chunk_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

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
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  Transfer t{c, &on_head, &on_chunk, {}, false, false, false};
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string user_agent(updater_user_agent());

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.timeouts.connect.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.timeouts.stall.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl keeps its built-in CA bundle even when OpenSSL's variables name another one.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(c, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(c, CURLOPT_CAPATH, dir);
  switch (options.proxy.mode) {
    case ProxySetting::Mode::environment: break;  // libcurl reads the proxy variables itself
    case ProxySetting::Mode::url: curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.url.c_str()); break;
    case ProxySetting::Mode::none: curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); break;
  }

  const CURLcode rc = curl_easy_perform(c);
  if (t.body_skipped) return {t.head, true};
  if (t.chunk_refused) return {std::unexpected(std::string(kChunkRefused)), true};
  if (rc != CURLE_OK) {
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    return {std::unexpected(std::move(text)), t.head_seen};
  }
  if (!t.head_seen) t.deliver_head();
  return {t.head, true};
}

}  // namespace platform::updater
