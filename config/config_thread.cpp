/*
 * Runs the configuration build on a separate thread and hands the record back to the waiting
 * caller. Both sides share one Job on the caller's stack, which stays valid because the caller
 * joins before reading it. An empty result after the join means the build threw.
 */
#include "config/config_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "config/build_allocation.h"
#include "platform/core/fatal.h"

namespace halvoran::config {

namespace {

// The failure message in build_config_on_thread spells this size out, so change both together.
constexpr std::size_t kStackSize = 8 * 1024 * 1024;
// The shell and what the thread builds, in at most 15 characters (the limit on Linux).
constexpr const char* kThreadName = "halvoran-config";

struct Job {
  const LocalAssets* assets;
  ContextBuilder build;
  std::optional<AppConfig> result;
};

// Takes the error number as an argument because pthread calls return it rather than setting errno.
[[noreturn]] void fail_start(const char* what, int error) {
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
  platform::end_process(platform::kFatalExitCode);
}

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), kThreadName);
  // Must be constructed on this thread, since the flag it sets is thread-local.
  const AbortOnAllocationFailure allocation_failures_abort;
  try {
    // An exception must not leave a thread's start function, so the handlers below report it and
    // leave the result empty.
    job->result = job->build(*job->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", kThreadName, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", kThreadName);
  }
  return nullptr;
}

}  // namespace

AppConfig build_config_on_thread(const LocalAssets& assets, ContextBuilder build) {
  Job job{&assets, build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, run_job, &job);
  // The attributes matter only during creation, so they can go while the thread runs.
  pthread_attr_destroy(&attr);
  if (created != 0) fail_start("unable to create thread with 8MiB stack", created);
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    fail_start("failed to join the configuration thread", joined);
  }
  if (!job.result) {
    std::fputs("creating the generated context failed\n", stderr);
    platform::end_process(platform::kFatalExitCode);
  }
  return *std::move(job.result);
}

}  // namespace halvoran::config
