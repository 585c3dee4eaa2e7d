// A later launch reaching the running instance as the bytes on its socket. The input goes
// through the launch frame reader: a frame it reads is the launch (and encodes back to the same
// bytes); one it refuses carries the reader's text, and the input's NUL-separated texts are then
// the argument list (program path first). Either way the launch is carried through the
// single-instance guard to the deep-link facility and the later-launch walk: the main window
// comes forward; no navigation leaves the remote application's origin.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend/gtk/launch_frame.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

namespace {

platform::LaunchMessage read_launch(std::string_view bytes) {
  auto size = platform::gtk::launch_frame_size(bytes);
  auto frame = platform::gtk::decode_launch_frame(bytes);
  if (frame) {
    fuzz::check(size && *size == bytes.size(), "a read frame is as long as its header says");
    fuzz::check(platform::gtk::encode_launch_message(*frame) == bytes, "a read frame encodes to its bytes");
    return std::move(*frame);
  }
  fuzz::check(!frame.error().empty(), "a refused frame says why");
  fuzz::check(size.has_value() || frame.error() == size.error(), "the header's refusal is the frame's");

  platform::LaunchMessage launch;
  while (!bytes.empty()) {
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    launch.args.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return launch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Shell& shell = fuzz::Shell::for_input();
  shell.backend().later_launch(read_launch(fuzz::as_text(data, size)));
  shell.backend().run_until_idle();
  shell.wait_for_tasks();  // update checks that a link started
  const auto operations = shell.window_operations();
  fuzz::check(!operations.empty() && operations[0] == "show", "the main window comes forward");
  shell.check_navigations();
  return 0;
}
