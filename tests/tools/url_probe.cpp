// url_probe: reads lines `<input JSON string>` or `<input JSON string>\t<base JSON string>` and
// prints for each one compact JSON object with href, protocol, username, password, host,
// hostname, port, pathname, search and hash, or {"error":"<parser text>"}. A line that is not
// such JSON gets {"error":"bad probe input: ..."}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.h"

namespace {

nlohmann::ordered_json describe(const std::string& line) {
  using platform::url::Url;
  const std::size_t tab = line.find('\t');
  const auto input = nlohmann::json::parse(line.substr(0, tab)).get<std::string>();
  const auto url = tab == std::string::npos
                       ? Url::parse(input)
                       : Url::parse(input, nlohmann::json::parse(line.substr(tab + 1))
                                               .get<std::string>());
  if (!url) return {{"error", url.error()}};
  nlohmann::ordered_json out;
  out["href"] = url->href();
  out["protocol"] = url->protocol();
  out["username"] = url->username();
  out["password"] = url->password();
  out["host"] = url->host_and_port();
  out["hostname"] = url->hostname();
  out["port"] = url->port_text();
  out["pathname"] = url->pathname();
  out["search"] = url->search();
  out["hash"] = url->hash();
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::ordered_json out;
    try {
      out = describe(line);
    } catch (const nlohmann::json::exception& e) {
      out = {{"error", std::string("bad probe input: ") + e.what()}};
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
}
