// Internal: the app's record that every AppHandle shares.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/event_hub.h"
#include "platform/core/task_runtime.h"

namespace platform {

struct AppInner {
  std::shared_ptr<Backend> backend;
  std::shared_ptr<const AppContext> context;
  std::vector<std::unique_ptr<Facility>> facilities;  // set up ones, in list order
  CommandHandler command_handler;
  SetupHook setup_hook;
  std::vector<WindowEventListener> window_listeners;
  std::unique_ptr<TaskRuntime> tasks;
  EventHub events;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  std::mutex windows_mutex;
  std::vector<std::shared_ptr<Window>> windows;

  std::once_flag cleanup_once;

  // Emits to the snapshot's listeners on the UI thread.
  void deliver(const AppHandle& app, std::string_view event, const nlohmann::json& payload,
               std::optional<std::string_view> target_window);
  // Stops the tasks and drops everything that may hold a handle (breaking reference cycles).
  void release();
};

}  // namespace platform
