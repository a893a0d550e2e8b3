/*
 * Runs an external program directly with posix_spawnp, with no shell in between. It passes the
 * strings as a null-terminated pointer array, closes every descriptor from 3 upwards in the child,
 * and blocks until the child ends. run_command_on appends one operand and delegates to
 * run_command.
 */
#include "app/common/command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

// The child receives this process's environment through `environ`.
extern char** environ;

namespace velumo {

void run_command(std::vector<std::string> argv) {
  if (argv.empty()) throw std::runtime_error("no command to run");
  std::vector<char*> pointers;
  // The pointers point into `argv`'s own strings, which must stay unchanged until the spawn
  // returns.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions)) {
    throw std::system_error(error, std::generic_category(), "cannot prepare " + argv[0]);
  }
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int error =
      ::posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
  }
  int status = 0;
  // A wait interrupted by a signal (EINTR) is retried; any other error throws.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "cannot wait for " + argv[0]);
    }
  }
  // A child killed by a signal fails too. The message reports the raw wait status, not the exit
  // code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
  }
}

void run_command_on(std::vector<std::string> command, std::string operand) {
  if (command.empty()) throw std::runtime_error("no command to run");
  command.push_back(std::move(operand));
  run_command(std::move(command));
}

}  // namespace velumo
