// Internal: the headless backend's parts: a loop driven on the test thread and recording
// stand-ins for the system services.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/backend/headless/headless_backend.h"

namespace platform::headless {

// A loop with no thread of its own: functions posted from other threads wait in `queue_` until the
// UI thread calls run, run_until_idle or run_until.
class HeadlessLoop : public EventLoop {
 public:
  // The constructing thread counts as the UI thread for the loop's whole life, so the backend has
  // to be built on the thread that will drive it.
  HeadlessLoop() : ui_thread_(std::this_thread::get_id()) {}
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  bool post(std::function<void()> fn) override;
  bool is_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  void run_until_idle();
  // Gives false only when the loop has ended and `done` still does not hold. There is no timeout:
  // without a quit, a condition that stays false keeps this waiting.
  bool run_until(const std::function<bool()>& done);
  std::optional<int> exit_code() const;

 private:
  // Takes the next queued function; none when the queue is empty.
  std::function<void()> take();

  const std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  // Set by the first quit and kept from then on; once it has a value, post refuses new work.
  std::optional<int> exit_code_;
};

// Any service call may fail with a switched-on error.
using Failure = std::optional<std::string>;

// The item reads its failure switch through `owner_`, so the backend's parts must outlive it. Its
// text has a mutex of its own, apart from the one in Impl.
class HeadlessMenuItem : public NativeMenuItem {
 public:
  HeadlessMenuItem(HeadlessBackend::Impl& owner, std::string text) : owner_(owner), text_(std::move(text)) {}
  std::expected<void, std::string> set_text(const std::string& text) override;
  std::string text() const;

 private:
  HeadlessBackend::Impl& owner_;
  mutable std::mutex mutex_;
  std::string text_;
};

// What one successful create_icon call handed over; the callback stays with its spec so that menu
// events can still be sent after the call has returned.
struct TrayIcon {
  TraySpec spec;
  std::function<void(const std::string&)> on_menu_event;
};

class HeadlessTray : public Tray {
 public:
  explicit HeadlessTray(HeadlessBackend::Impl& owner) : owner_(owner) {}
  std::expected<std::shared_ptr<NativeMenuItem>, std::string> create_menu_item(
      const std::string& id, const std::string& text, bool enabled) override;
  std::expected<void, std::string> create_icon(
      const TraySpec& spec, std::string_view app_id,
      std::function<void(const std::string&)> on_menu_event) override;
  bool icon_shown() const override;

 private:
  HeadlessBackend::Impl& owner_;
};

class HeadlessNotifier : public Notifier {
 public:
  explicit HeadlessNotifier(HeadlessBackend::Impl& owner) : owner_(owner) {}
  void set_sender(const std::string& app_name, const std::string& desktop_entry) override;
  std::expected<void, std::string> show(const std::string& title, const std::string& body) override;

 private:
  HeadlessBackend::Impl& owner_;
};

class HeadlessOpener : public Opener {
 public:
  explicit HeadlessOpener(HeadlessBackend::Impl& owner) : owner_(owner) {}
  std::expected<void, std::string> open(std::string_view url_or_path) override;

 private:
  HeadlessBackend::Impl& owner_;
};

class HeadlessAutostart : public Autostart {
 public:
  explicit HeadlessAutostart(HeadlessBackend::Impl& owner) : owner_(owner) {}
  std::expected<void, std::string> enable(const AutostartEntry& entry) override;
  std::expected<void, std::string> disable(std::string_view name) override;
  std::expected<bool, std::string> is_enabled(std::string_view name) override;

 private:
  HeadlessBackend::Impl& owner_;
};

// Plays out the case chosen in `Impl::other` instead of looking for a second process.
class HeadlessInstanceChannel : public InstanceChannel {
 public:
  explicit HeadlessInstanceChannel(HeadlessBackend::Impl& owner) : owner_(owner) {}
  std::expected<InstanceRole, std::string> acquire(
      std::string_view key, const LaunchMessage& own,
      std::function<void(LaunchMessage)> on_later_launch) override;
  void release() override;

 private:
  HeadlessBackend::Impl& owner_;
};

class HeadlessPaths : public Paths {
 public:
  explicit HeadlessPaths(HeadlessBackend::Impl& owner) : owner_(owner) {}
  std::expected<std::filesystem::path, std::string> config_home() override;
  std::expected<std::filesystem::path, std::string> data_home() override;
  std::expected<std::filesystem::path, std::string> runtime_dir() override;
  std::expected<std::filesystem::path, std::string> cache_home() override;
  std::expected<std::filesystem::path, std::string> current_exe() override;

 private:
  // The five getters all go through here, so `paths_unknown` makes them fail together.
  std::expected<std::filesystem::path, std::string> under_home(const char* folder);
  HeadlessBackend::Impl& owner_;
};

// The parts below hold references to this object, so it must stay at one address. They only store
// the reference while being built, which is why they can stand ahead of the mutex and data they
// use later.
struct HeadlessBackend::Impl {
  explicit Impl(std::filesystem::path home_folder);

  std::filesystem::path home;
  HeadlessLoop loop;
  HeadlessTray tray{*this};
  HeadlessNotifier notifier{*this};
  HeadlessOpener opener{*this};
  HeadlessAutostart autostart{*this};
  HeadlessInstanceChannel instance{*this};
  HeadlessPaths paths{*this};

  // Everything below is guarded by `mutex`.
  mutable std::mutex mutex;
  // An empty one lets the call through; a set one is handed back as that call's error, and the
  // call then records nothing.
  Failure window_failure, tray_failure, item_failure, text_failure, notify_failure,
      opener_failure, autostart_failure;
  bool paths_unknown = false;
  bool tray_shown = true;
  // Starts with a single monitor, so code that looks one up finds it without any preparation.
  std::vector<MonitorArea> monitors{{{0, 0}, {1920, 1080}}};
  LaunchMessage own_launch;
  OtherInstance other = OtherInstance::None;
  std::vector<std::shared_ptr<HeadlessWindow>> windows;
  std::vector<TrayIcon> trays;
  std::vector<Notification> notifications;
  std::pair<std::string, std::string> notification_sender;
  std::vector<std::string> opened;
  std::map<std::string, AutostartEntry> autostart_entries;
  std::vector<LaunchMessage> handed_over;
  // Set by every acquire, including one that does not become primary.
  std::optional<std::string> instance_key;
  // Filled by an acquire that ends as Primary and emptied by release.
  std::function<void(LaunchMessage)> on_later_launch;
  bool instance_released = false;
};

}  // namespace platform::headless
