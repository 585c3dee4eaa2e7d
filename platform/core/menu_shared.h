// Internal: what the copies of one MenuItem share.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/app_handle.h"
#include "platform/core/menu.h"

namespace platform {

struct MenuItem::Shared {
  std::string id;
  std::string text;  // guarded by mutex
  bool enabled = true;
  std::shared_ptr<NativeMenuItem> native;
  WeakAppHandle app;
  std::mutex mutex;
};

}  // namespace platform
