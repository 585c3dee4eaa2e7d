// manifest_probe CURRENT_VERSION PLATFORM_KEY... < body
// Reads an update manifest body on standard input and prints what the updater makes of it
// for a build with that version and those platform keys (in the order tried):
//   {"version":...,"url":...,"signature":...}  a newer version with its package
//   null                                       no newer version
//   error: <text>                              the error text (exit status 1)
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/updater/manifest.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: manifest_probe CURRENT_VERSION PLATFORM_KEY... < body\n";
    return 2;
  }
  auto current = platform::util::SemVer::parse(argv[1]);
  if (!current) {
    std::cerr << "bad current version: " << current.error() << "\n";
    return 2;
  }
  const std::vector<std::string> keys(argv + 2, argv + argc);
  const std::string body(std::istreambuf_iterator<char>(std::cin), {});

  auto fail = [](const std::string& text) {
    std::cout << "error: " << text << "\n";
    return 1;
  };
  auto response = platform::updater::read_update_response(body);
  if (!response) return fail(response.error().text);
  const auto& manifest = response->manifest;
  auto package = platform::updater::offered_package(manifest, *current, keys);
  if (!package) return fail(package.error());
  if (!*package) {
    std::cout << "null\n";
    return 0;
  }
  const nlohmann::ordered_json out = {{"version", manifest.version.to_string()},
                              {"url", (*package)->url.href()},
                              {"signature", (*package)->signature}};
  std::cout << out.dump() << "\n";
  return 0;
}
