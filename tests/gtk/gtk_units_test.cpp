// The display-free parts of the GTK backend: autostart entries, XDG folders, preferred
// languages, the page message wire, local content answers, the tray image file, what a failed
// load says about the network, the event loop's exit signals and the reload keys.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>
#include <optional>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "platform/backend/gtk/gtk_event_loop.h"
#include "platform/backend/gtk/load_error.h"
#include "platform/backend/gtk/local_scheme.h"
#include "platform/backend/gtk/page_message.h"
#include "platform/backend/gtk/png_file.h"
#include "platform/backend/gtk/preferred_languages.h"
#include "platform/backend/gtk/reload_keys.h"
#include "platform/backend/gtk/xdg_autostart.h"
#include "platform/backend/gtk/xdg_paths.h"
#include "platform/core/ipc_args.h"
#include "platform/scripts/script_api_texts.h"

namespace {

using platform::gtk::XdgPaths;

// Stands in for the process environment, so a test sets variables without touching the real ones.
// The map is captured by value because the returned function outlives the argument. A name missing
// from the map gives nullopt, while a name mapped to "" gives an empty string; the path and
// language tests rely on that difference.
XdgPaths::Getenv env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Gives the running test an empty folder named after the test and the process id, so test
// processes running side by side do not collide. It has to be called from inside a test, since
// current_test_info() is null elsewhere. A second call in the same test wipes what the first one
// held.
std::filesystem::path temp_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("trellis_gtk_") + info->name() + "_" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left; create_directories alone
  // would keep old files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened reads as an
// empty string, not as an error, and then shows up as a mismatch in the caller's comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DesktopExec, ArgumentsAreQuotedAndEscaped) {
  // Two layers apply in turn: the quoting rule puts a backslash before a quote, dollar, backtick
  // or backslash, then the string escapes double each backslash. So one backslash in the path
  // becomes two, then four in the file. A tab needs only the second layer and becomes \t; a
  // percent sign is doubled because Exec reads a single one as the start of a field code.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/app", "\"/usr/bin/app\""},
      {"/opt/My App/app", "\"/opt/My App/app\""},
      // The quoting rule's backslash is escaped once more as a string value.
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%/app", "\"/100%%/app\""},
      {"/a\tb", "\"/a\\tb\""},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(platform::gtk::desktop_exec_argument(arg), expected) << arg;
}

TEST(DesktopExec, TheEntryNamesTheAppItsIconAndItsExecutable) {
  EXPECT_EQ(platform::gtk::autostart_entry_text(
                {"Halvoran", "/opt/halvoran/halvoran_desktop", {}, "com.halvoran.desktop"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Halvoran\n"
            "Icon=com.halvoran.desktop\n"
            "TryExec=/opt/halvoran/halvoran_desktop\n"
            "Exec=\"/opt/halvoran/halvoran_desktop\"\n"
            "Terminal=false\n"
            "StartupNotify=false\n");
  // TryExec is a plain string value: no quoting, only the string escapes.
  const std::string odd = platform::gtk::autostart_entry_text({"A", "/opt/My App/a\tb", {"--minimized", "a b"}, ""});
  // The leading and trailing newlines make this match two whole neighbouring lines. Each argument
  // gets quotes of its own, so "a b" stays one argument when the entry is launched.
  EXPECT_NE(odd.find("\nTryExec=/opt/My App/a\\tb\nExec=\"/opt/My App/a\\tb\" \"--minimized\" \"a b\"\n"),
            std::string::npos) << odd;
  // An empty icon name leaves the whole line out instead of writing a key without a value.
  EXPECT_EQ(odd.find("Icon="), std::string::npos) << "no icon named";
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  auto home = temp_folder();
  // Only the parent of "cfg" exists at this point, so enable() has to create both "cfg" and
  // "autostart" before it can write the entry.
  XdgPaths paths(env({{"XDG_CONFIG_HOME", (home / "cfg").string()}}));
  platform::gtk::XdgAutostart autostart(paths);
  auto entry = home / "cfg" / "autostart" / "Halvoran.desktop";

  // A missing autostart folder means "off", not an error: value() would throw if is_enabled() had
  // answered with one.
  EXPECT_EQ(autostart.is_enabled("Halvoran").value(), false);
  ASSERT_TRUE(autostart.enable({"Halvoran", "/opt/h/app", {}, "h"}).has_value());
  // Compares with the generator's own output, so this test covers where the entry goes and that it
  // is written unchanged; the exact text is pinned by the DesktopExec tests.
  EXPECT_EQ(read_file(entry), platform::gtk::autostart_entry_text({"Halvoran", "/opt/h/app", {}, "h"}));
  EXPECT_EQ(autostart.is_enabled("Halvoran").value(), true);
  ASSERT_TRUE(autostart.disable("Halvoran").has_value());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(autostart.disable("Halvoran").has_value());  // already off
  // The app's name becomes the file name, so a slash would turn it into a path to some other
  // folder; such a name is refused.
  EXPECT_FALSE(autostart.enable({"a/b", "/x", {}, ""}).has_value());

  // With neither XDG_CONFIG_HOME nor HOME there is no folder to write to, and enable() passes on
  // the path lookup's error text.
  XdgPaths nowhere(env({}));
  platform::gtk::XdgAutostart lost(nowhere);
  EXPECT_EQ(lost.enable({"Halvoran", "/x", {}, ""}).error(), "unknown path");
}

TEST(LoadError, EveryFailureOnTheNetworkCountsButNoDecision) {
  struct Case {
    GQuark domain;
    int code;
    bool network;
  };
  // The answer depends on domain and code together: "cancelled" is false in both the GIO and the
  // WebKit domain, while the generic "failed" is true in both. A quark is the same number for the
  // same string throughout the process, so the soup row gets that domain by its name alone,
  // without the library's header.
  const Case cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, true},      // closed before or during the answer
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},  // reset by the peer
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, true},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, true},
      {G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, true},
      {G_IO_ERROR, G_IO_ERROR_FAILED, true},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, true},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, true},
      {g_quark_from_static_string("soup-session-error-quark"), 0, true},  // an answer that is no HTTP
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, false},
      {WEBKIT_POLICY_ERROR, 104, false},  // refused by the content filter
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, false},
  };
  for (const Case& c : cases) {
    // The message is the same "x" in every row, so only the domain and the code can decide the
    // result.
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(platform::gtk::is_network_failure(error), c.network) << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  // A null error is accepted and counts as no network failure.
  EXPECT_FALSE(platform::gtk::is_network_failure(nullptr));
}

// A real signal to this process while the loop runs: the loop ends with code 0, as quit(0)
// ends it; once it has ended the signal's default action is back.
TEST(GtkEventLoop, ExitSignalsEndTheLoopWithCodeZero) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A fresh loop for each signal, so each round has to install its handlers anew after the
    // previous round put the defaults back.
    platform::gtk::GtkEventLoop loop;
    // The signal is raised from the callback handed to run(), when the handlers must already be in
    // place: under the default action any of these three signals would kill the test process.
    EXPECT_EQ(loop.run([signal] { ::raise(signal); }), 0) << signal;
    struct sigaction now {};
    // A null new action makes sigaction() only report the current one. The loop object is still
    // alive here, so it is the end of run() that must restore the default, not the destructor.
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

TEST(XdgPaths, VariablesThenHomeAndOnlyAbsoluteValues) {
  // All variables are set along with HOME, so a lookup that preferred HOME would give a path under
  // /h and fail.
  XdgPaths set(env({{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/r"},
                     {"XDG_CACHE_HOME", "/k"}, {"HOME", "/h"}}));
  EXPECT_EQ(set.config_home().value(), "/c");
  EXPECT_EQ(set.cache_home().value(), "/k");
  EXPECT_EQ(set.data_home().value(), "/d");
  EXPECT_EQ(set.runtime_dir().value(), "/r");
  // A relative value and an empty one are both treated as unset and fall back to HOME, just as the
  // absent XDG_CACHE_HOME does.
  XdgPaths home_only(env({{"XDG_CONFIG_HOME", "relative"}, {"XDG_DATA_HOME", ""}, {"HOME", "/h"}}));
  EXPECT_EQ(home_only.config_home().value(), "/h/.config");
  EXPECT_EQ(home_only.data_home().value(), "/h/.local/share");
  EXPECT_EQ(home_only.cache_home().value(), "/h/.cache");
  XdgPaths none(env({}));
  EXPECT_EQ(none.config_home().error(), "unknown path");
  EXPECT_EQ(none.cache_home().error(), "unknown path");
  // The executable's path comes from the running process, not from the environment, so it is found
  // even when no variable is set.
  EXPECT_EQ(none.current_exe().value(), std::filesystem::read_symlink("/proc/self/exe"));
}

// Without XDG_RUNTIME_DIR, the login manager's folder of this user, when nobody else may enter it.
TEST(XdgPaths, WithoutTheVariableTheLoginManagersFolderOfThisUser) {
  // Takes the place of the login manager's parent folder, handed to XdgPaths as its second
  // argument; the folder looked for inside it is named by the numeric user id.
  const auto folders = temp_folder();
  const auto own = folders / std::to_string(getuid());
  // Each `make` builds one state of the user's folder, and `taken` says whether runtime_dir() may
  // use it. The modes are set with chmod because a newly created folder's mode depends on the
  // umask.
  const struct {
    const char* what;
    std::function<void()> make;
    bool taken;
  } cases[] = {
      {"missing", [] {}, false},
      {"private", [&] { std::filesystem::create_directory(own); chmod(own.c_str(), 0700); }, true},
      {"open to others", [&] { std::filesystem::create_directory(own); chmod(own.c_str(), 0755); }, false},
      {"a link to a private folder",
       [&] {
         // The target belongs to this user and has mode 0700, so it would pass if the link were
         // followed; the refusal can only come from `own` being a link itself.
         std::filesystem::create_directory(folders / "elsewhere");
         chmod((folders / "elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(folders / "elsewhere", own);
       },
       false},
      {"of another user",
       [&] {
         std::filesystem::create_directory(own); chmod(own.c_str(), 0700);
         // Only root can give a folder away. For an ordinary user the folder is removed again, and
         // the row then checks the same state as "missing".
         if (getuid() == 0) ASSERT_EQ(chown(own.c_str(), 4242, 4242), 0);
         else std::filesystem::remove(own);
       },
       false},
  };
  for (const auto& c : cases) {
    // Undoes the previous row: remove() deletes an empty folder or the link itself, never the
    // link's target, and does nothing when the path is absent.
    std::filesystem::remove(own);
    c.make();
    // HOME is set to show that the runtime folder, unlike the config, data and cache folders, has
    // no fallback under it.
    auto found = XdgPaths(env({{"HOME", "/h"}}), folders).runtime_dir();
    EXPECT_EQ(found.has_value(), c.taken) << c.what;
    if (c.taken) EXPECT_EQ(*found, own);
    else EXPECT_EQ(found.error(), "unknown path") << c.what;
    // The variable wins in every row, whatever state the user's folder is in.
    EXPECT_EQ(XdgPaths(env({{"XDG_RUNTIME_DIR", "/r"}}), folders).runtime_dir().value(), "/r") << c.what;
  }
  std::filesystem::remove_all(folders);
}

TEST(ReloadKeys, TheBrowsersKeysWithLockKeysIgnoredAndNoOthers) {
  using platform::gtk::ReloadKey;
  using platform::gtk::reload_key;
  const auto ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  const auto locks = GdkModifierType(GDK_LOCK_MASK | GDK_MOD2_MASK);  // Caps Lock, Num Lock
  // `latin` is the letter the key gives in a Latin layout, or 0 for the function keys. It lets
  // Ctrl+R work where the key itself types a Cyrillic letter. Caps Lock turns the key value into a
  // capital R without Shift, so the bypass must be read from the Shift bit and not from the
  // letter's case.
  struct Case {
    const char* keys;
    guint keyval;
    guint state;
    guint latin;
    ReloadKey asked;
  } cases[] = {
      {"F5", GDK_KEY_F5, 0, 0, ReloadKey::reload},
      {"F5 with Caps and Num Lock", GDK_KEY_F5, locks, 0, ReloadKey::reload},
      {"Shift+F5", GDK_KEY_F5, shift, 0, ReloadKey::bypass_cache},
      {"Ctrl+R", GDK_KEY_r, ctrl, GDK_KEY_r, ReloadKey::reload},
      {"Ctrl+R with Caps Lock", GDK_KEY_R, ctrl | locks, GDK_KEY_r, ReloadKey::reload},
      {"Ctrl+Shift+R", GDK_KEY_R, ctrl | shift, GDK_KEY_r, ReloadKey::bypass_cache},
      {"Ctrl+R in a Russian layout", GDK_KEY_Cyrillic_ka, ctrl, GDK_KEY_r, ReloadKey::reload},
      {"R alone", GDK_KEY_r, 0, GDK_KEY_r, ReloadKey::none},
      {"Shift+R", GDK_KEY_R, shift, GDK_KEY_r, ReloadKey::none},
      {"Ctrl+Alt+R", GDK_KEY_r, ctrl | alt, GDK_KEY_r, ReloadKey::none},
      {"Ctrl+T", GDK_KEY_t, ctrl, GDK_KEY_t, ReloadKey::none},
      {"Alt+F5", GDK_KEY_F5, alt, 0, ReloadKey::none},
      {"F6", GDK_KEY_F6, 0, 0, ReloadKey::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reload_key(c.keyval, GdkModifierType(c.state), c.latin), c.asked) << c.keys;
  }
}

TEST(PreferredLanguages, FromTheLocaleVariablesInOrder) {
  using Env = std::map<std::string, std::string>;
  // The first non-empty of LC_ALL, LC_MESSAGES and LANG gives the locale; LANGUAGE is a
  // colon-separated list placed before it. So "uk:ru_RU:en" with LANG uk_UA.UTF-8 gives uk, ru-RU,
  // en, then uk-UA: a bare language does not absorb its regional form. The encoding and the @
  // modifier are dropped, the underscore becomes a hyphen, and C and POSIX name no language.
  const std::pair<Env, std::vector<std::string>> cases[] = {
      {{{"LANG", "uk_UA.UTF-8"}}, {"uk-UA"}},
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{}, {}},
      {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}}, {"es-ES"}},
      {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US"}}, {"ru-RU"}},
      {{{"LANGUAGE", "uk:ru_RU:en"}, {"LANG", "uk_UA.UTF-8"}}, {"uk", "ru-RU", "en", "uk-UA"}},
      {{{"LANGUAGE", "sr_RS@latin"}}, {"sr-RS"}},
      {{{"LC_ALL", ""}, {"LANG", "de_DE"}}, {"de-DE"}},
  };
  for (const auto& [values, expected] : cases) {
    EXPECT_EQ(platform::gtk::preferred_languages(env(values)), expected);
  }
}

TEST(PageMessage, KeyCommandAndPayload) {
  using platform::gtk::read_page_message;
  // The wire form is the key, the command as a JSON string right behind it, then the payload, with
  // no separators between them.
  auto call = read_page_message(R"(k1"plugin:app|version"{"a":1})", "k1");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->command, "plugin:app|version");
  EXPECT_EQ(std::get<nlohmann::json>(call->payload), nlohmann::json({{"a", 1}}));

  // A "B" before the array marks bytes. They arrive as the payload's byte vector instead of as
  // JSON, and std::get would throw if the other alternative were held.
  auto bytes = read_page_message(R"(k1"up"B[0,255,7])", "k1");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes->payload), (std::vector<uint8_t>{0, 255, 7}));

  // An integer too wide for 64 bits stays an integer that the argument readers can name.
  auto wide = read_page_message(R"(k1"x"{"n":-100000000000000000000})", "k1");
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(platform::describe_json_value(std::get<nlohmann::json>(wide->payload)["n"]),
            "integer `-100000000000000000000`");

  auto bare = read_page_message(R"(k1"x")", "k1");
  ASSERT_TRUE(bare.has_value());
  // A message that ends after the command gets an empty object as its payload, not null, so
  // argument readers still find an object.
  EXPECT_EQ(std::get<nlohmann::json>(bare->payload), nlohmann::json::object());

  // The command's escapes are read as JSON reads them; a quote inside ends it only unescaped.
  auto escaped = read_page_message(R"(k1"a\"b\\\u00e9"[1])", "k1");
  ASSERT_TRUE(escaped.has_value()) << escaped.error();
  // The decoded command is a, a quote, b, one backslash and the letter é in UTF-8.
  EXPECT_EQ(escaped->command, "a\"b\\\u00e9");
  EXPECT_EQ(std::get<nlohmann::json>(escaped->payload), nlohmann::json::array({1}));

  struct Refusal {
    const char* text;
    const char* answer;
  };
  // The rows follow the order of the checks: key, command, payload. "k15{}" passes the key check
  // because it starts with "k1", and fails since a 5 follows where the command's quote must be. In
  // the row ending in x\" the last quote is escaped, so the command never closes. 256 does not fit
  // a byte, and a second value after the payload is refused too.
  const Refusal refused[] = {
      {R"(k2"x"{})", "IPC message without a valid key"},
      {R"({"key":"k1","cmd":"x"})", "IPC message without a valid key"},
      {"", "IPC message without a valid key"},
      {"k1", "IPC message without a command"},
      {R"(k1{"cmd":"x"})", "IPC message without a command"},
      {"k15{}", "IPC message without a command"},
      {R"(k1"x)", "IPC message without a command"},
      {R"(k1"x\")", "IPC message without a command"},
      {R"(k1"x"B[256])", "invalid IPC byte payload"},
      {R"(k1"x"B"AA==")", "invalid IPC byte payload"},
      {R"(k1"x"B)", "invalid IPC message: [json.exception.parse_error.101]"},
      {R"(k1"x\q"{})", "invalid IPC message: [json.exception.parse_error.101]"},
      {"k1\"x\ty\"{}", "invalid IPC message: [json.exception.parse_error.101]"},
      {"k1\"x\"not json", "invalid IPC message: [json.exception.parse_error.101]"},
      {R"(k1"x"{} {})", "invalid IPC message: [json.exception.parse_error.101]"},
  };
  for (const Refusal& r : refused) {
    auto read = read_page_message(r.text, "k1");
    ASSERT_FALSE(read.has_value()) << r.text;
    // Only the start is compared, because the JSON parser adds its own position and detail after
    // the bracketed id.
    EXPECT_TRUE(read.error().starts_with(r.answer)) << r.text << ": " << read.error();
  }
}

TEST(PageMessage, DeepNestingAndNumbersBeyondADoubleAreRefusedWithTheReadersText) {
  using platform::gtk::read_page_message;
  // Three levels, for example, give k1"x"[[[]]], so the message has exactly `levels` arrays inside
  // each other.
  auto nested = [](size_t levels) {
    return R"(k1"x")" + std::string(levels, '[') + std::string(levels, ']');
  };
  const std::string too_deep = "invalid IPC message: nested deeper than 128 levels";
  struct Case {
    std::string text;
    std::optional<std::string> refusal;  // the start of the refusal, or nothing when read
  };
  // 128 levels are read and 129 are not. The 300000-level rows take at most 600005 bytes, below
  // the size cap, so their refusal comes from the depth. Where the brackets are never closed the
  // depth is still what gets reported, not the broken JSON.
  const Case cases[] = {
      {nested(128), std::nullopt},
      {nested(129), too_deep},
      {nested(300000), too_deep},
      {R"(k1"x")" + std::string(300000, '['), too_deep},
      {R"(k1"x"B)" + std::string(300000, '['), too_deep},
      {R"(k1"x"[1e999])", "invalid IPC message: [json.exception.out_of_range.406]"},
      {R"(k1"x"[-1e400])", "invalid IPC message: [json.exception.out_of_range.406]"},
      {"k1\"x\"\"\xff\"", "invalid IPC message: [json.exception.parse_error.101]"},
      {"k1\"\xff\"{}", "invalid IPC message: [json.exception.parse_error.101]"},
  };
  for (const Case& c : cases) {
    auto read = read_page_message(c.text, "k1");
    // Cut to 60 bytes, since a failure would otherwise print hundreds of thousands of brackets.
    SCOPED_TRACE(c.text.substr(0, 60));
    if (!c.refusal) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().starts_with(*c.refusal)) << read.error();
    }
  }
}

// A message of `size` bytes of UTF-8: the key, the envelope and a string argument of `fill`
// (one character, of one to four bytes) repeated to fit, padded with "x".
std::string message_of_size(size_t size, std::string_view fill = "x") {
  std::string head = R"(k1"x"{"s":")";
  const std::string tail = "\"}";
  std::string text = head;
  // The head takes 11 bytes and the tail 2, so `size` must be at least 13 or the unsigned
  // subtraction wraps. For 1200000 bytes and a three-byte fill, 1199987 / 3 gives 399995 repeats.
  const size_t count = (size - head.size() - tail.size()) / fill.size();
  text.reserve(size);
  if (fill.size() == 1) text.append(count, fill[0]);
  else for (size_t i = 0; i < count; ++i) text += fill;
  // Makes up what the division dropped: in that example 1199985 bytes are filled and two "x"
  // complete the size. The padding is plain ASCII, so no character is cut in half.
  text.append(size - text.size() - tail.size(), 'x');
  return text + tail;
}

// The cap is on the message's UTF-8 bytes, checked before anything is parsed; read from the
// web view's value, a string longer than the cap in UTF-16 code units is refused before its text
// is copied out, and the bytes are checked again after (a shorter string can take more bytes).
TEST(PageMessage, MessagesOverTheSizeCapAreRefused) {
  using platform::gtk::kMaxPageMessageBytes;
  using platform::gtk::kOversizedMessageText;
  using platform::gtk::read_page_message;
  // Spells the number out, so a change of the cap or of its text has to be made here as well.
  EXPECT_EQ(kOversizedMessageText, "invalid IPC message: larger than 1048576 bytes");
  const std::string at_cap = message_of_size(kMaxPageMessageBytes);
  // Checks the helper itself: a message one byte short would not test the boundary, which is
  // inclusive.
  ASSERT_EQ(at_cap.size(), kMaxPageMessageBytes);
  EXPECT_TRUE(read_page_message(at_cap, "k1").has_value());
  // Refused before the key or the JSON is looked at.
  for (const std::string& over : {message_of_size(kMaxPageMessageBytes + 1), "k9" + std::string(kMaxPageMessageBytes, '[')}) {
    auto read = read_page_message(over, "k1");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), kOversizedMessageText);
  }

  JSCContext* context = jsc_context_new();
  struct Case {
    std::string text;  // UTF-8
    bool read;
  };
  // The first two refused rows are ASCII and already exceed the cap in code units. The last has
  // about 400000 code units, passes that first check, and is stopped by the second at 1200000
  // bytes.
  const Case cases[] = {
      {at_cap, true},
      {message_of_size(kMaxPageMessageBytes + 1), false},
      {message_of_size(4 * kMaxPageMessageBytes), false},
      // 400,000 characters of three bytes each: under the cap in code units, over it in bytes.
      {message_of_size(3 * 400000, "\xe2\x80\xa6"), false},
  };
  for (const Case& c : cases) {
    // The bytes are borrowed, not copied; the text lives in the table, which outlasts them.
    GBytes* bytes = g_bytes_new_static(c.text.data(), c.text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    auto read = read_page_message(value, "k1");
    g_object_unref(value);
    EXPECT_EQ(read.has_value(), c.read) << c.text.size();
    // The second condition keeps error() from being called on a message that was read by mistake,
    // because EXPECT_EQ above does not end the test.
    if (!c.read && !read) {
      EXPECT_EQ(read.error(), kOversizedMessageText);
    }
  }
  // The web view hands over any value a page posts; only strings are messages.
  for (JSCValue* value : {jsc_value_new_number(context, 1), jsc_value_new_null(context),
                          jsc_value_new_array_buffer(context, g_malloc0(64), 64, g_free, nullptr)}) {
    auto read = read_page_message(value, "k1");
    g_object_unref(value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "invalid IPC message: not a string");
  }
  g_object_unref(context);
}

TEST(PageMessage, RepliesAndKeys) {
  // The value is already JSON text and goes in as it stands, without being quoted again. An empty
  // one becomes null, because "value": with nothing behind it would not parse.
  EXPECT_EQ(platform::gtk::page_reply_text({true, "{\"a\":1}"}), "{\"ok\":true,\"value\":{\"a\":1}}");
  EXPECT_EQ(platform::gtk::page_reply_text({false, "\"bad payload\""}), "{\"ok\":false,\"value\":\"bad payload\"}");
  EXPECT_EQ(platform::gtk::page_reply_text({true, ""}), "{\"ok\":true,\"value\":null}");
  // Two calls in a row must differ, so a key cannot be a constant of the process.
  std::string a = platform::gtk::new_ipc_key(), b = platform::gtk::new_ipc_key();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

// Knows two exact paths, one with a real space in it, and has no entry for "/". Both the index
// page for the root and the decoding of %20 must therefore come from local_response().
struct TableAssets : platform::AssetSource {
  std::optional<platform::Asset> get(std::string_view path) const override {
    if (path == "/index.html") return platform::Asset{{'<', 'p', '>'}, "text/html"};
    if (path == "/my logo.png") return platform::Asset{{1, 2}, "image/png"};
    return std::nullopt;
  }
};

TEST(LocalScheme, AssetsByPathAnd404ForEverythingElse) {
  TableAssets assets;
  struct Case {
    const char* uri;
    int status;
    const char* type;
  };
  // The query and the fragment are cut off before the lookup. The rows with another host or scheme
  // ask for a path that does exist, so their 404 comes from the host or scheme alone. A 404
  // carries an empty content type.
  const Case cases[] = {
      {"trellis://localhost/index.html", 200, "text/html"},
      {"trellis://localhost/", 200, "text/html"},
      {"trellis://localhost/index.html?x=1#y", 200, "text/html"},
      {"trellis://localhost/my%20logo.png", 200, "image/png"},
      {"trellis://localhost/missing.js", 404, ""},
      {"trellis://other/index.html", 404, ""},
      {"https://localhost/index.html", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = platform::gtk::local_response(&assets, c.uri);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_EQ(answer.content_type, c.type) << c.uri;
  }
  EXPECT_EQ(platform::gtk::local_response(&assets, "trellis://localhost/index.html").body,
            (std::vector<uint8_t>{'<', 'p', '>'}));
  // A null asset source is accepted and answers 404 for a path that would otherwise be found.
  EXPECT_EQ(platform::gtk::local_response(nullptr, "trellis://localhost/index.html").status, 404);
}

TEST(PngFile, WrittenPixelsReadBackTheSame) {
  std::vector<uint8_t> pixels(3 * 2 * 4);
  // The 24 values run from 0 to 253 in steps of 11 without wrapping, so they all differ and a
  // swapped channel or row is noticed. The alpha bytes vary too, which would expose pixels stored
  // premultiplied.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 11);
  auto file = temp_folder() / "icon.png";
  ASSERT_TRUE(platform::gtk::write_png_file(file, {3, 2, pixels}).has_value());

  png_image image;
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  // Must stand between the two read calls: the first fills in the file's own format, and this asks
  // for RGBA output instead. PNG_IMAGE_SIZE below is computed from the format, so setting it later
  // would size the buffer wrongly.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(back, pixels);
  // Three by three pixels need 36 bytes and only 24 are given, so the writer refuses a buffer that
  // does not match the size.
  EXPECT_FALSE(platform::gtk::write_png_file(file, {3, 3, pixels}).has_value());
}

TEST(ScriptTexts, EmbeddedByteForByteInTheirOrder) {
  const char* names[] = {"core", "autostart", "deep_link", "log", "notification", "opener", "updater", "window_state"};
  auto texts = platform::script_api_texts();
  // Ends the test on a different count, since the loop below indexes `names` by the position in
  // `texts`.
  ASSERT_EQ(texts.size(), std::size(names));
  for (size_t i = 0; i < texts.size(); ++i) {
    // Position i must hold exactly the bytes of the i-th named script, so a changed order fails as
    // surely as changed content.
    EXPECT_EQ(texts[i], read_file(std::filesystem::path(SCRIPTS_DIR) / (std::string(names[i]) + ".js"))) << names[i];
  }
}

}  // namespace
