// The log-file target: one file opened for appending and kept open, its running size counted
// from the bytes written, and keep-one rotation: when the next write would take a non-empty
// file past the size limit, the file is deleted and begun anew. Bytes that could not be
// written wait and go out, in order, ahead of the next line.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/log/line_target.h"

namespace platform::log {

class FileTarget final : public LineTarget {
 public:
  // Opens (creating) `path` for appending and takes its size; a file already at `max_size`
  // bytes or more is rotated now. Any failure is the error, and no target is made.
  static std::expected<std::unique_ptr<FileTarget>, std::string> open(std::filesystem::path path,
                                                                     std::uint64_t max_size);
  ~FileTarget() override;

  std::expected<void, std::string> write_line(std::string_view line) override;
  const std::string& name() const override { return name_; }

 private:
  FileTarget(std::filesystem::path path, std::uint64_t max_size);

  std::expected<void, std::string> open_file();
  std::expected<void, std::string> rotate();
  void keep_pending(std::string_view line);
  void drop_written(std::size_t count);
  std::string failure(std::string_view what, int error) const;

  const std::filesystem::path path_;
  const std::uint64_t max_size_;
  const std::string name_;

  std::mutex mutex_;
  int fd_ = -1;              // -1 after a failed rotation or re-opening
  std::uint64_t size_ = 0;   // size when opened plus every byte written since
  std::string pending_;      // bytes not written yet, whole lines except maybe the first
  std::deque<std::size_t> pending_lines_;  // the length of each line in `pending_`
};

}  // namespace platform::log
