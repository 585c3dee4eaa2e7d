// The program and parameters that start a Windows installer for an update, as pure functions:
// an executable installer gets the mode switches, "/UPDATE", "/ARGS" and this program's own
// arguments (command-line escaped), then the configured installer arguments; a Windows
// Installer package goes to msiexec with "/i", the quoted path, the mode, "/promptrestart",
// the configured arguments, "AUTOLAUNCHAPP=True" and "LAUNCHAPPARGS=" with the program's
// arguments escaped for an installer property. The parameters are joined by single blanks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::updater {

enum class InstallMode { passive, quiet, basic_ui };

struct InstallerCommand {
  std::string program;
  std::vector<std::string> parameters;

  std::string parameters_text() const;  // joined by single blanks
};

// Quotes an argument that is empty or holds a blank, a tab or "/"; a quotation mark gets a
// backslash and the backslashes before it are doubled; in a quoted argument the trailing
// backslashes are doubled before the closing quotation mark.
std::string escape_command_line_argument(std::string_view arg);

// "" becomes four quotation marks; an argument with no blank and no quotation mark stays;
// otherwise quotation marks become four and the text is wrapped in two on each side, only the
// part after the first "=" for an argument that begins with "-" and holds "=".
std::string escape_installer_property_argument(std::string_view arg);

// `program_args` is this program's command line as recorded at start; its first element (the
// program's path) is not passed on.
InstallerCommand exe_installer_command(std::string_view installer_path, InstallMode mode,
                                       std::span<const std::string> program_args,
                                       std::span<const std::string> installer_args);

// `system_root` is the value of SYSTEMROOT when present and valid text.
InstallerCommand msi_installer_command(std::string_view package_path, InstallMode mode,
                                       std::span<const std::string> program_args,
                                       std::span<const std::string> installer_args,
                                       const std::optional<std::string>& system_root);

}  // namespace platform::updater
