// The program's entry: "--self-test" runs the self-test; "--browser" serves the pages to an
// ordinary browser; anything else opens the window (or falls back to the browser mode when no
// display can be opened).

#include <cstdio>
#include <iostream>
#include <string_view>

#include "app/desktop/launcher.h"
#include "app/desktop/self_test.h"

int main(int argc, char** argv) {
  bool self_test = false;
  bool browser = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--self-test") self_test = true;
    if (argument == "--browser") browser = true;
  }
  if (self_test) return velumo::desktop::self_test_main();
  return velumo::desktop::start_desktop({.browser = browser});
}
