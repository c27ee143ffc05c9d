#include "update/installer_command.h"

namespace velmora {
namespace {

// Appends into one string that owns its buffer: GCC 12 at -O3 reports a false
// overlap (-Wrestrict) for a literal prepended to a temporary string.
std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace

Result<InstallMode> parse_install_mode(std::string_view text) {
  if (text == "passive") return InstallMode::Passive;
  if (text == "quiet") return InstallMode::Quiet;
  if (text == "basicUi") return InstallMode::BasicUi;
  return Error("unknown Windows install mode `" + std::string(text) +
               "`, expected `passive`, `quiet` or `basicUi`");
}

std::string escape_setup_argument(std::string_view argument) {
  // The setup program reads "/" as the start of a switch, so an argument
  // holding one is quoted like one holding blanks.
  const bool quoted = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote escape it, so they are doubled and the
      // quote gets one of its own.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quoted) {
    // Trailing backslashes would otherwise escape the closing quote.
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

std::string escape_msi_argument(std::string_view argument) {
  if (argument.empty()) return "\"\"\"\"";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (const char c : argument) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  const size_t equals = escaped.find('=');
  if (!escaped.empty() && escaped.front() == '-' && equals != std::string::npos) {
    // "-name=value": only the value is quoted, so the option name stays
    // recognisable to the program that reads it.
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> setup_program_arguments(InstallMode mode,
                                                 const std::vector<std::string>& relaunch_arguments,
                                                 const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> out;
  if (mode == InstallMode::Passive) out.emplace_back("/P");
  if (mode == InstallMode::Quiet) out.emplace_back("/S");
  out.emplace_back("/UPDATE");
  if (mode != InstallMode::BasicUi) out.emplace_back("/R");
  out.emplace_back("/ARGS");
  for (const auto& argument : relaunch_arguments) out.push_back(escape_setup_argument(argument));
  out.insert(out.end(), extra_arguments.begin(), extra_arguments.end());
  return out;
}

std::vector<std::string> msi_arguments(std::string_view package_path, InstallMode mode,
                                       const std::vector<std::string>& relaunch_arguments,
                                       const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> out;
  out.emplace_back("/i");
  out.push_back(in_quotes(package_path));
  switch (mode) {
    case InstallMode::Passive:
      out.emplace_back("/passive");
      break;
    case InstallMode::Quiet:
      out.emplace_back("/quiet");
      break;
    case InstallMode::BasicUi:
      out.emplace_back("/qb+");
      break;
  }
  out.emplace_back("/promptrestart");
  out.insert(out.end(), extra_arguments.begin(), extra_arguments.end());
  out.emplace_back("AUTOLAUNCHAPP=True");
  std::string relaunch;
  for (const auto& argument : relaunch_arguments) {
    if (!relaunch.empty()) relaunch += ' ';
    relaunch += escape_msi_argument(argument);
  }
  out.push_back("LAUNCHAPPARGS=" + in_quotes(relaunch));
  return out;
}

std::string join_arguments(const std::vector<std::string>& arguments) {
  std::string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ' ';
    out += arguments[i];
  }
  return out;
}

std::string msiexec_path(std::optional<std::string_view> system_root) {
  if (!system_root) return "msiexec.exe";
  return std::string(*system_root) + "\\System32\\msiexec.exe";
}

std::string shell_execute_failure_text(intptr_t result,
                                       const std::function<std::string(int)>& system_message) {
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      return system_message(static_cast<int>(result));
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

}  // namespace velmora
