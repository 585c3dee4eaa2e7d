// The settings a program gives the logging facility: its targets in order, the level
// threshold, the size limit per log file and the rotation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/log/level.h"

namespace platform::log {

enum class TargetKind {
  Stdout,  // standard output
  LogDir,  // a file in the log folder
};

struct Target {
  TargetKind kind;
  // LogDir: the file's base name; its extension (whatever follows the last dot) becomes "log".
  std::string file_name;
};

enum class Rotation {
  KeepOne,  // a file that would pass the size limit is deleted and begun anew
};

struct LogOptions {
  std::vector<Target> targets;  // every line goes to each, in this order
  Level level = Level::Info;    // records above this level (less severe) are discarded
  std::uint64_t max_file_size = 0;  // bytes per log file
  Rotation rotation = Rotation::KeepOne;
};

}  // namespace platform::log
