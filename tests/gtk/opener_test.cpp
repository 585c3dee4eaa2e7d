// The GIO opener with a handler program installed for this test's private XDG folders: URLs and
// folders reach the default handler whole (a folder as a file: URI); a scheme without a handler
// fails with GIO's message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/backend/gtk/gio_opener.h"

namespace {

TEST(Opener, TheDefaultHandlerGetsTheWholeTarget) {
  auto home = std::filesystem::temp_directory_path() / ("trellis_opener_" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home / "data" / "applications");
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "some folder");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
  auto log = home / "opened.txt";
  auto script = home / "record.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "trellis-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %u\n"
      << "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\n"
      << "x-scheme-handler/https=trellis-test-opener.desktop\n"
      << "x-scheme-handler/mailto=trellis-test-opener.desktop\n"
      << "inode/directory=trellis-test-opener.desktop\n";

  platform::gtk::GioOpener opener;
  ASSERT_TRUE(opener.open("https://example.com/a/b?c=d#e").has_value());
  ASSERT_TRUE(opener.open("mailto:someone@example.com").has_value());
  auto folder = opener.open((home / "some folder").string());
  ASSERT_TRUE(folder.has_value()) << folder.error();
  auto refused = opener.open("nosuchscheme:thing");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());

  // The handler runs as its own process: wait for its three lines.
  std::string text;
  for (;;) {
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (std::count(text.begin(), text.end(), '\n') >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  // GIO hands a local file: URI to the handler as its path.
  EXPECT_EQ(lines, (std::vector<std::string>{(home / "some folder").string(),
                                             "https://example.com/a/b?c=d#e",
                                             "mailto:someone@example.com"}));
  std::filesystem::remove_all(home);
}

}  // namespace
