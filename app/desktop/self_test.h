#pragma once
// `velumo --self-test`: builds the application on a fresh temporary folder, drives it through
// the in-process client (no guard, no window, no server, no data location, no settings or
// environment read) and checks that every part answers.

#include <string>
#include <vector>

namespace velumo::desktop {

struct SelfTestResult {
  bool ok = true;
  std::vector<std::string> checks;
};

// Runs the fifteen steps. Throws std::runtime_error("Autotest échoué : {label}") at the first
// step that does not give what it expects; the temporary folder is removed in every case.
SelfTestResult run();

// Fails with "Autotest échoué : {message}" unless `condition` holds.
void check(bool condition, const std::string& message);

// The result as the one JSON line that the command prints.
std::string result_line(const SelfTestResult& result);

// The entry's handling of "--self-test": prints the result line and returns 0, or prints the
// message on standard error (nothing on standard output) and returns 1.
int self_test_main();

}  // namespace velumo::desktop
