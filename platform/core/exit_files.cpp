/*
 * Keeps one process-wide list of paths behind a mutex; files are unlinked singly by their owner or
 * all together at the end.
 */
#include "platform/core/exit_files.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

struct ExitFiles {
  std::mutex mutex;
  std::vector<std::string> files;
};

// Never destroyed: end_process may run while static destructors would already have run.
ExitFiles& exit_files() {
  static auto* files = new ExitFiles;
  return *files;
}

}  // namespace

void remove_at_exit(const std::filesystem::path& file) {
  ExitFiles& list = exit_files();
  std::lock_guard lock(list.mutex);
  list.files.push_back(file.string());
}

void remove_exit_file(const std::filesystem::path& file) {
  ExitFiles& list = exit_files();
  std::lock_guard lock(list.mutex);
  // A failed unlink, as for a file already gone, is ignored. The path leaves the list regardless,
  // with any duplicates, which must match as text.
  unlink(file.c_str());
  std::erase(list.files, file.string());
}

void remove_exit_files() noexcept {
  ExitFiles& list = exit_files();
  std::lock_guard lock(list.mutex);
  for (const std::string& file : list.files) unlink(file.c_str());
  list.files.clear();
}

}  // namespace platform
