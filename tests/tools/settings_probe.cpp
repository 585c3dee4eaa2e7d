// settings_probe FILE: prints the record that the settings loader makes of FILE as one compact
// JSON object (the seven keys in declared order) and a line feed.
// settings_probe --save OUT: writes the default record to OUT as the settings store does.
// settings_probe --save-loop OUT: saves to OUT for ever, the record with every field true and
// the one with every field false by turns (texts of different lengths), and writes one "." to
// standard output after each save; for tests that kill it at any moment.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "src/settings/settings_store.h"

int main(int argc, char** argv) {
  using namespace halvoran;
  if (argc == 2 && std::strcmp(argv[1], "--save") != 0 && std::strcmp(argv[1], "--save-loop") != 0) {
    std::printf("%s\n", to_json(load_settings_file(argv[1])).dump().c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--save") == 0) {
    save_settings_file(argv[2], DesktopSettings{});
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--save-loop") == 0) {
    for (bool value = true;; value = !value) {
      const DesktopSettings record{value, value, value, value, value, value, value};
      save_settings_file(argv[2], record);
      if (::write(STDOUT_FILENO, ".", 1) != 1) return 1;
    }
  }
  std::fprintf(stderr, "usage: settings_probe FILE | settings_probe --save OUT | settings_probe --save-loop OUT\n");
  return 2;
}
