// The standard-output target: every line is written straight to descriptor 1, with no
// buffering of its own. A process that starts without standard output writes nothing there
// and meets no failure.
#pragma once

#include <mutex>

#include "platform/log/line_target.h"

namespace platform::log {

class StdoutTarget final : public LineTarget {
 public:
  // Looks once whether the process has a standard output at all.
  StdoutTarget();

  std::expected<void, std::string> write_line(std::string_view line) override;
  const std::string& name() const override { return name_; }

 private:
  // Without standard output at set-up, descriptor 1 may later name a file the process opened
  // (the log file itself), so the target then never writes to it.
  bool present_;
  std::string name_ = "standard output";
  std::mutex mutex_;
};

}  // namespace platform::log
