#pragma once
// The desktop start: the remembered data folder, the application, the launch token and guard,
// the loopback server, and then either the window or (without a display, or on request) the
// browser mode, which prints the bootstrap address and serves until SIGINT, SIGTERM or SIGHUP.
// In the window, the same signals close it as the close button does, without asking.

namespace velumo::desktop {

struct StartOptions {
  // Serve for an ordinary browser instead of opening the window.
  bool browser = false;
  // The loopback port of the browser mode; 0: the system chooses a free one.
  int port = 0;
};

// Runs the desktop start until the window closes (or a stop signal arrives in browser mode),
// then stops the server (waiting at most 5 seconds) and removes the startup folder. Returns
// the process's exit status; a failure is reported on standard error.
int start_desktop(const StartOptions& options);

}  // namespace velumo::desktop
