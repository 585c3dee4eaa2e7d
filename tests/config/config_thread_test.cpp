// The start path of the configuration: the record built on the configuration thread, and the
// process ending with 101 when a compiled-in value does not parse or the thread cannot start.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include "config/config_thread.h"

namespace halvoran::config {
namespace {

// Copies the compiled-in values, replaces just the version and builds the record directly from
// them, so a build that fails can be put down to that one text. The view is not owned here, so the
// caller's text has to outlive the call.
AppConfig with_version(const LocalAssets& assets, std::string_view version) {
  CompiledValues values = compiled_values();
  values.app_version = version;
  return build_app_config(assets, values);
}

TEST(ConfigThread, BuildsTheRecordOnAThreadWithAnEightMiBStack) {
  // Static storage lets the lambda below write to these without a capture. They are filled on the
  // configuration thread and read after the call has returned the finished record.
  static std::size_t stack_size = 0;
  static std::string thread_name;
  const AppConfig config = build_config_on_thread(
      embedded_local_assets(), [](const LocalAssets& assets) {
        pthread_attr_t attr;
        // Reads the attributes of the running thread rather than the defaults, so the size is that
        // of the stack in use. It also initialises attr, which the destroy call then releases.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
        // Linux limits a thread name to 16 bytes with the terminator; "halvoran-config" has 15
        // characters and just fits.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        return generated_context(assets);
      });
  EXPECT_EQ(config.identifier, generated_context(embedded_local_assets()).identifier);
  EXPECT_GE(stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(thread_name, "halvoran-config");
}

class ConfigThreadDeath : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary again for the child instead of carrying on from a
  // bare fork, which matters for code that starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConfigThreadDeath, VersionsThatDoNotParseEndTheStartWith101) {
  // Each text breaks a different rule: no patch number, a leading v, an empty pre-release part, a
  // leading zero, and no text at all.
  for (std::string_view version : {"0.1", "v0.1.0", "0.1.0-", "01.1.0", ""}) {
    SCOPED_TRACE(std::string(version));
    // Declared and assigned in two steps because a static initialiser runs once; written as one
    // line, later rounds would still test "0.1".
    static std::string_view bad;
    bad = version;
    EXPECT_EXIT(build_config_on_thread(embedded_local_assets(),
                                       [](const LocalAssets& a) { return with_version(a, bad); }),
                ::testing::ExitedWithCode(101),
                "thread 'halvoran-config' failed: package version \"[^\n]*\" does not parse: "
                "[^\n]+ at config/app_config\\.cpp:[0-9]+:[0-9]+\n"
                "creating the generated context failed\n");
  }
}

// Leaves too little address space for an 8 MiB stack, then starts the configuration.
void start_without_address_space() {
  // The first field of statm is the total size of the address space in pages, so it is multiplied
  // by the page size to get bytes.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t now = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
  // Leaves 1 MiB above what is mapped now: enough for small allocations, too little for the 8 MiB
  // stack. The limit stays for the rest of the process, so call this from a death test's child.
  const rlimit limit{now + (1u << 20), now + (1u << 20)};
  setrlimit(RLIMIT_AS, &limit);
  build_config_on_thread(embedded_local_assets());
}

TEST_F(ConfigThreadDeath, AThreadThatCannotBeCreatedEndsTheStartWith101) {
  EXPECT_EXIT(start_without_address_space(), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: .+\n");
}

// Keeps a failed allocation from being optimised away.
void* volatile kept = nullptr;

TEST_F(ConfigThreadDeath, AnAllocationFailureReportsItsSizeAndEndsTheProcessAtOnce) {
  EXPECT_EXIT(build_config_on_thread(embedded_local_assets(),
                                     [](const LocalAssets& assets) {
                                       // 2 to the power of 60 is 1152921504606846976, the number
                                       // expected in the message, and no allocator can supply that
                                       // much.
                                       kept = new char[std::size_t(1) << 60];
                                       return generated_context(assets);
                                     }),
              ::testing::KilledBySignal(SIGABRT), "^memory allocation of 1152921504606846976 bytes failed\n$");
}

TEST(ConfigThread, AllocationFailuresElsewhereStayExceptions) {
  // The same request on the test's own thread has to throw as usual, which shows that the abort
  // above is tied to the configuration run and not left switched on for the process.
  EXPECT_THROW(kept = new char[std::size_t(1) << 60], std::bad_alloc);
}

}  // namespace
}  // namespace halvoran::config
