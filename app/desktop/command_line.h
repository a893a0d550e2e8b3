#pragma once
// The command line: what the user asked for, the French usage, and the check that a port
// chosen for the browser mode can be bound.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velumo::desktop {

struct CommandLine {
  enum class Action { kWindow, kBrowser, kSelfTest, kHelp, kVersion, kError };
  Action action = Action::kWindow;
  int port = 0;         // browser mode only; 0: the system chooses
  std::string error{};  // kError: the message, without the program name and without the usage
};

// Reads the arguments that follow the program's name. "--help" and "--version" win over
// everything else; "--self-test" wins over "--browser" and "--port".
CommandLine parse_command_line(const std::vector<std::string_view>& arguments);

// The usage that --help prints, in French, ending with a newline.
std::string usage_text();

// "velumo {version}\n".
std::string version_text();

// Nothing when 127.0.0.1:port can be bound by this user right now, otherwise why not.
std::optional<std::string> port_problem(int port);

}  // namespace velumo::desktop
