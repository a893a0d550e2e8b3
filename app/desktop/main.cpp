// The program's entry: reads the command line (see usage_text()), then runs the self-test,
// serves the pages to an ordinary browser ("--browser"), or opens the window (falling back to
// the browser mode when no display can be opened).

#include <iostream>
#include <string_view>
#include <vector>

#include "app/desktop/command_line.h"
#include "app/desktop/launcher.h"
#include "app/desktop/self_test.h"
#include "lib/http/server.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  http::use_one_memory_arena();
  using velumo::desktop::CommandLine;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const CommandLine command = velumo::desktop::parse_command_line(arguments);
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::cout << velumo::desktop::usage_text();
      return 0;
    case CommandLine::Action::kVersion:
      std::cout << velumo::desktop::version_text();
      return 0;
    case CommandLine::Action::kError:
      std::cerr << "velumo : " << command.error << "\n\n" << velumo::desktop::usage_text();
      return kUsageError;
    case CommandLine::Action::kSelfTest:
      return velumo::desktop::self_test_main();
    case CommandLine::Action::kBrowser:
      if (command.port != 0) {
        if (const auto problem = velumo::desktop::port_problem(command.port)) {
          std::cerr << "velumo : " << *problem << '\n';
          return kUsageError;
        }
      }
      return velumo::desktop::start_desktop({.browser = true, .port = command.port});
    case CommandLine::Action::kWindow:
      break;
  }
  return velumo::desktop::start_desktop({.browser = false});
}
