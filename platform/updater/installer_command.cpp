/*
 * Builds the command for either installer type as a program and a list of parameters that are
 * already escaped, since parameters_text joins them with blanks and adds no quotation marks. Two
 * schemes are in use: backslash escaping for the program arguments after /ARGS, and multiplied
 * quotation marks for those nested inside the LAUNCHAPPARGS property. Configured installer
 * arguments are passed on unescaped in both commands, so they must arrive ready for use.
 */
#include "platform/updater/installer_command.h"

namespace platform::updater {
namespace {

std::span<const std::string> without_program(std::span<const std::string> args) {
  return args.empty() ? args : args.subspan(1);
}

// The result sits inside the outer quotation marks of LAUNCHAPPARGS, where two quotation marks
// stand for one. So a b becomes ""a b"", which is read back as "a b".
std::string quote_property_value(std::string_view value) {
  std::string out = "\"\"";
  for (const char c : value) {
    if (c == '"') {
      out += "\"\"\"\"";
    } else {
      out += c;
    }
  }
  out += "\"\"";
  return out;
}

}  // namespace

std::string InstallerCommand::parameters_text() const {
  std::string out;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i) out += ' ';
    out += parameters[i];
  }
  return out;
}

std::string escape_command_line_argument(std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  size_t backslashes = 0;
  for (const char c : arg) {
    // Backslashes are held back until the next character shows whether they precede a quotation
    // mark. For a\"b the count goes from 1 to 3, giving a\\\"b.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;  // doubled, plus one for the quotation mark
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  if (quote) {
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::string escape_installer_property_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  if (arg.starts_with('-')) {
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      // --name=a b becomes --name=""a b"", which leaves the option name outside the quotation
      // marks.
      return std::string(arg.substr(0, eq + 1)) + quote_property_value(arg.substr(eq + 1));
    }
  }
  return quote_property_value(arg);
}

InstallerCommand exe_installer_command(std::string_view installer_path, InstallMode mode,
                                       std::span<const std::string> program_args,
                                       std::span<const std::string> installer_args) {
  InstallerCommand cmd{std::string(installer_path), {}};
  switch (mode) {
    case InstallMode::passive: cmd.parameters = {"/P", "/R"}; break;
    case InstallMode::quiet: cmd.parameters = {"/S", "/R"}; break;
    case InstallMode::basic_ui: break;
  }
  cmd.parameters.push_back("/UPDATE");
  cmd.parameters.push_back("/ARGS");
  for (const auto& arg : without_program(program_args)) cmd.parameters.push_back(escape_command_line_argument(arg));
  cmd.parameters.insert(cmd.parameters.end(), installer_args.begin(), installer_args.end());
  return cmd;
}

InstallerCommand msi_installer_command(std::string_view package_path, InstallMode mode,
                                       std::span<const std::string> program_args,
                                       std::span<const std::string> installer_args,
                                       const std::optional<std::string>& system_root) {
  InstallerCommand cmd;
  if (system_root) {
    cmd.program = *system_root;
    if (!cmd.program.empty() && !cmd.program.ends_with('\\') && !cmd.program.ends_with('/')) cmd.program += '\\';
    cmd.program += "System32\\msiexec.exe";
  } else {
    cmd.program = "msiexec.exe";
  }
  cmd.parameters = {"/i", "\"" + std::string(package_path) + "\""};
  switch (mode) {
    case InstallMode::passive: cmd.parameters.push_back("/passive"); break;
    case InstallMode::quiet: cmd.parameters.push_back("/quiet"); break;
    case InstallMode::basic_ui: cmd.parameters.push_back("/qb+"); break;
  }
  cmd.parameters.push_back("/promptrestart");
  cmd.parameters.insert(cmd.parameters.end(), installer_args.begin(), installer_args.end());
  cmd.parameters.push_back("AUTOLAUNCHAPP=True");
  // The whole property is one parameter, blanks included, and its outer quotation marks hold it
  // together. With no program arguments it is LAUNCHAPPARGS="".
  std::string launch_args = "LAUNCHAPPARGS=\"";
  bool first = true;
  for (const auto& arg : without_program(program_args)) {
    if (!first) launch_args += ' ';
    first = false;
    launch_args += escape_installer_property_argument(arg);
  }
  launch_args += '"';
  cmd.parameters.push_back(std::move(launch_args));
  return cmd;
}

}  // namespace platform::updater
