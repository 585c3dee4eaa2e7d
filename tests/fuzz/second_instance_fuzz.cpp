// A later launch of the program reaching the running instance: the input's NUL-separated
// texts are its argument list (program path first), carried through the single-instance guard to the
// deep-link facility and to the later-launch walk. The main window comes forward; no
// navigation leaves the remote application's origin.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  platform::LaunchMessage launch;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\0'), text.size());
    launch.args.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }

  fuzz::Shell& shell = fuzz::Shell::for_input();
  shell.backend().later_launch(std::move(launch));
  shell.backend().run_until_idle();
  shell.wait_for_tasks();  // update checks that a link started
  const auto operations = shell.window_operations();
  fuzz::check(!operations.empty() && operations[0] == "show", "the main window comes forward");
  shell.check_navigations();
  return 0;
}
