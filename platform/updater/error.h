// The updater facility's error value: the English text that callers log as it is.
#pragma once

#include <string>

namespace platform::updater {

struct Error {
  std::string message;
};

}  // namespace platform::updater
