// acl_probe: reads lines "key<TAB>window label<TAB>webview label<TAB>page" (page is "local" or a
// URL) and prints, per line, the numbers of the matching grants (1-based, table order) as a JSON
// array, or the refusal text. Uses the program's compiled-in grant tables.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/local_assets.h"

int main() {
  const auto config = halvoran::config::generated_context(halvoran::config::embedded_local_assets());
  const platform::CapabilitySet& set = *config.access_control.capabilities;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string fields[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t tab = i < 3 ? line.find('\t', start) : std::string::npos;
      fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      start = tab == std::string::npos ? line.size() : tab + 1;
    }
    platform::CallingPage page{.local = fields[3] == "local"};
    if (!page.local) {
      auto url = platform::url::Url::parse(fields[3]);
      if (!url) {
        std::cout << nlohmann::json{{"error", url.error()}}.dump() << '\n';
        continue;
      }
      page.url = std::make_shared<const platform::url::Url>(std::move(*url));
    }
    const auto grants = platform::find_grants(set, fields[0], fields[1], fields[2], page);
    if (grants.empty()) {
      std::cout << platform::acl_refusal_text(fields[0]) << '\n';
      continue;
    }
    nlohmann::json numbers = nlohmann::json::array();
    for (const platform::CommandGrant* grant : grants) numbers.push_back(grant - set.grant_table.at(fields[0]).data() + 1);
    std::cout << numbers.dump() << '\n';
  }
}
