// The installer's program and parameters: both escaping rules and the full parameter lists
// for every install mode, kind and SYSTEMROOT case.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/updater/installer_command.h"

namespace {

using namespace platform::updater;
using Params = std::vector<std::string>;

// An argument is quoted when it is empty or holds a blank, a tab or a slash. A quotation mark
// alone gets a backslash but does not cause quoting, so say"hi" becomes say\"hi. Backslashes are
// doubled only in front of a quotation mark, and the closing one that quoting adds counts too: x y
// followed by two backslashes ends in four before that mark.
TEST(InstallerCommand, CommandLineEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"with blank", "\"with blank\""},
      {"with\ttab", "\"with\ttab\""},
      {"a/b", "\"a/b\""},
      {"halvoran://stations/st-1", "\"halvoran://stations/st-1\""},
      {"say\"hi\"", "say\\\"hi\\\""},
      {"a\\\"b", "a\\\\\\\"b"},            // a\"b -> a\\\"b
      {"a\\\\\"b", "a\\\\\\\\\\\"b"},      // a\\"b -> a\\\\\"b
      {"C:\\dir\\", "C:\\dir\\"},           // not quoted: trailing backslash stays single
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // quoted: trailing backslash doubled
      {"x y\\\\", "\"x y\\\\\\\\\""},
      {"a\\b c", "\"a\\b c\""},            // inner backslashes not before a quote stay
      {"q \"x\" /", "\"q \\\"x\\\" /\""},
      {"--flag=1", "--flag=1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_command_line_argument(in), out) << in;
}

// The result is placed inside the quoted LAUNCHAPPARGS value, where a quotation mark has to be
// written twice. An enclosing mark therefore becomes two and one inside the argument becomes four.
// For an argument of the form -k=value only the part after the first "=" is enclosed, so -k=a=b c
// keeps -k= bare and quotes a=b c.
TEST(InstallerCommand, InstallerPropertyEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\"\"\""},
      {"plain", "plain"},
      {"a/b\\c\tx", "a/b\\c\tx"},  // only a blank or a quotation mark asks for quoting
      {"with blank", "\"\"with blank\"\""},
      {"say\"hi", "\"\"say\"\"\"\"hi\"\""},
      {"-k=v w", "-k=\"\"v w\"\""},
      {"-k=v\"w", "-k=\"\"v\"\"\"\"w\"\""},
      {"-k=a=b c", "-k=\"\"a=b c\"\""},
      {"-k v", "\"\"-k v\"\""},          // begins with "-" but holds no "="
      {"k=v w", "\"\"k=v w\"\""},        // holds "=" but does not begin with "-"
      {"-k=v", "-k=v"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_installer_property_argument(in), out) << in;
}

// The first element of program_args is the program itself and is dropped, so an empty list and a
// list of one give the same parameters. The rest follow /ARGS, escaped by the command-line rule.
// The installer's own arguments come last and unescaped: /D=C:\x stays bare although its slash
// would otherwise call for quotes.
TEST(InstallerCommand, ExecutableInstallerParameters) {
  const std::string exe = "C:\\Temp\\Halvoran-1.2.0-updater-aB3dE9\\Halvoran-1.2.0-installer.exe";
  struct {
    InstallMode mode;
    Params program_args, installer_args, expected;
  } cases[] = {
      {InstallMode::passive, {"C:\\Halvoran\\halvoran.exe"}, {}, {"/P", "/R", "/UPDATE", "/ARGS"}},
      {InstallMode::passive, {}, {}, {"/P", "/R", "/UPDATE", "/ARGS"}},
      {InstallMode::quiet, {"prog"}, {}, {"/S", "/R", "/UPDATE", "/ARGS"}},
      {InstallMode::basic_ui, {"prog"}, {}, {"/UPDATE", "/ARGS"}},
      {InstallMode::passive, {"prog", "halvoran://stations/st-1"}, {}, {"/P", "/R", "/UPDATE", "/ARGS", "\"halvoran://stations/st-1\""}},
      {InstallMode::passive,
       {"prog", "a b", "", "x", "t\tt", "q\"q", "d\\ e\\"},
       {"/D=C:\\x", "--extra"},
       {"/P", "/R", "/UPDATE", "/ARGS", "\"a b\"", "\"\"", "x", "\"t\tt\"", "q\\\"q", "\"d\\ e\\\\\"", "/D=C:\\x", "--extra"}},
  };
  for (const auto& c : cases) {
    const auto cmd = exe_installer_command(exe, c.mode, c.program_args, c.installer_args);
    EXPECT_EQ(cmd.program, exe);
    EXPECT_EQ(cmd.parameters, c.expected);
  }
  // The text form joins the parameters with single blanks and adds no second round of escaping.
  EXPECT_EQ(exe_installer_command(exe, InstallMode::passive, Params{"prog", "a b"}, {}).parameters_text(),
            "/P /R /UPDATE /ARGS \"a b\"");
}

// Installer arguments go before the properties, while the program's arguments are joined into one
// LAUNCHAPPARGS value. The last case ends in three quotation marks: two close the argument a"b c
// and one closes the property.
TEST(InstallerCommand, WindowsInstallerParameters) {
  const std::string msi = "C:\\Temp\\Halvoran-1.2.0-updater-aB3dE9\\Halvoran-1.2.0-installer.msi";
  // This path has no blank, tab or slash, so the command-line rule would leave it bare, yet the
  // quotes are expected here.
  const std::string quoted = "\"" + msi + "\"";
  struct {
    InstallMode mode;
    Params program_args, installer_args, expected;
  } cases[] = {
      {InstallMode::passive, {"prog"}, {},
       {"/i", quoted, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::quiet, {"prog"}, {},
       {"/i", quoted, "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::basic_ui, {"prog"}, {},
       {"/i", quoted, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}},
      {InstallMode::passive, {"prog", "halvoran://stations/st-1", "-k=v w", "", "a\"b c"}, {"/l*v", "log.txt"},
       {"/i", quoted, "/passive", "/promptrestart", "/l*v", "log.txt", "AUTOLAUNCHAPP=True",
        "LAUNCHAPPARGS=\"halvoran://stations/st-1 -k=\"\"v w\"\" \"\"\"\" \"\"a\"\"\"\"b c\"\"\""}},
  };
  for (const auto& c : cases) {
    // Without a system root the program is the bare name, whatever machine runs the test.
    const auto cmd = msi_installer_command(msi, c.mode, c.program_args, c.installer_args, std::nullopt);
    EXPECT_EQ(cmd.program, "msiexec.exe");
    EXPECT_EQ(cmd.parameters, c.expected);
  }
}

// An empty root still counts as set and yields a path starting at System32; only an absent one
// gives the bare name. A root that already ends in a backslash gets no second one.
TEST(InstallerCommand, MsiexecUnderSystemRoot) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"C:\\Windows", "C:\\Windows\\System32\\msiexec.exe"},
      {"C:\\Windows\\", "C:\\Windows\\System32\\msiexec.exe"},
      {"", "System32\\msiexec.exe"},
      {std::nullopt, "msiexec.exe"},
  };
  for (const auto& [root, program] : cases) {
    EXPECT_EQ(msi_installer_command("p.msi", InstallMode::passive, Params{"prog"}, {}, root).program, program);
  }
}

}  // namespace
