#pragma once
// Starting another program of the machine (the PDF viewer, the file browser) straight from an
// argument vector, never through a shell, so that no character of a file name can change what
// runs.

#include <string>
#include <vector>

namespace velumo {

// Starts argv[0] (looked up in PATH) with the other elements as its arguments, one each, and
// waits for it. The program inherits no descriptor of this process beyond standard input,
// output and error, so the server's sockets never outlive it there. Throws std::system_error
// when it cannot be started or waited for, std::runtime_error when argv is empty or the
// program ends otherwise than with status 0. Safe to call from any thread.
void run_command(std::vector<std::string> argv);

// Runs `command` (a program and its leading arguments) with `operand` appended as its last
// argument, as run_command does. An empty `command` throws std::runtime_error and starts
// nothing: the operand (a file, a folder) is never taken for the program.
void run_command_on(std::vector<std::string> command, std::string operand);

}  // namespace velumo
