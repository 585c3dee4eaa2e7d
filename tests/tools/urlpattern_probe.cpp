// urlpattern_probe: reads lines `<pattern JSON string>\t<input URL JSON string>` and prints for
// each one compact JSON object {"match":bool,"protocol":..,"username":..,"password":..,
// "hostname":..,"port":..,"pathname":..,"search":..,"hash":..} with the compiled component
// pattern strings, or {"error":"<text>"} when the pattern does not compile. An input that is no
// URL matches nothing. With --origin the pattern is compiled as an access grant's origin text
// (UrlPattern::compile_origin), otherwise as a constructor string (UrlPattern::parse).
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using platform::url::Url;
using platform::url::UrlPattern;

nlohmann::ordered_json describe(const std::string& line, bool origin) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return {{"error", "bad probe input: no TAB"}};
  const auto text = nlohmann::json::parse(line.substr(0, tab)).get<std::string>();
  const auto input = nlohmann::json::parse(line.substr(tab + 1)).get<std::string>();
  const auto pattern = origin ? UrlPattern::compile_origin(text) : UrlPattern::parse(text);
  if (!pattern) return {{"error", pattern.error()}};
  const auto url = Url::parse(input);
  nlohmann::ordered_json out;
  out["match"] = url && pattern->test(*url);
  out["protocol"] = pattern->protocol();
  out["username"] = pattern->username();
  out["password"] = pattern->password();
  out["hostname"] = pattern->hostname();
  out["port"] = pattern->port();
  out["pathname"] = pattern->pathname();
  out["search"] = pattern->search();
  out["hash"] = pattern->hash();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool origin = argc > 1 && std::string_view(argv[1]) == "--origin";
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::ordered_json out;
    try {
      out = describe(line, origin);
    } catch (const nlohmann::json::exception& e) {
      out = {{"error", std::string("bad probe input: ") + e.what()}};
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
}
