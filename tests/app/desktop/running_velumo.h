/*
 * Starts the executable named by VELUMO_BINARY as a child process. It runs with an environment
 * rebuilt around a fresh temporary sandbox, and its standard output is piped back to the parent.
 * The constructor blocks until the child prints its first line, then takes the port and bootstrap
 * token from that line. stop() and kill() end the child and reap it. The destructor stops the
 * child, closes the pipe and deletes the sandbox, so each object owns one child process and one
 * sandbox folder.
 */
#pragma once
// Starts the built `velumo --browser` in a sandbox of temporary folders (settings, data,
// TMPDIR, HOME), reads the address it prints, and stops it with SIGTERM.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velumo::testing {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing six X characters in place, so the pattern string must stay
// writable. The returned path is the folder it created, for example velumo-test-sandbox- followed
// by six random characters under the system temp folder. Throws if the folder cannot be made.
inline fs::path fresh_folder(const std::string& name) {
  fs::path base = fs::temp_directory_path() / ("velumo-test-" + name + "-XXXXXX");
  std::string pattern = base.string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

class RunningVelumo {
 public:
  // Taken by value because the constructor fills in a default for an empty arguments list.
  struct Options {
    std::optional<fs::path> data_dir{};      // VELUMO_DATA_DIR; none: no folder known
    std::optional<fs::path> settings_dir{};  // VELUMO_SETTINGS_DIR; none: one in the sandbox
    std::vector<std::string> arguments{};    // the command line; empty: "--browser"
  };

  RunningVelumo() : RunningVelumo(Options{}) {}
  explicit RunningVelumo(Options options) {
    sandbox_ = fresh_folder("sandbox");
    tmp_ = sandbox_ / "tmp";
    fs::create_directories(tmp_);
    fs::create_directories(sandbox_ / "settings");
    fs::create_directories(sandbox_ / "home");

    std::vector<std::string> env;
    // Drops every inherited VELUMO_ variable and the home, temp and XDG config variables, so the
    // child sees only the sandbox values pushed below. XDG_CONFIG_HOME is removed and not
    // replaced.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.starts_with("VELUMO_") || entry.starts_with("TMPDIR=") ||
          entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("TMPDIR=" + tmp_.string());
    env.push_back("HOME=" + (sandbox_ / "home").string());
    env.push_back("VELUMO_SETTINGS_DIR=" +
                  options.settings_dir.value_or(sandbox_ / "settings").string());
    if (options.data_dir) env.push_back("VELUMO_DATA_DIR=" + options.data_dir->string());
    // envp points into the strings held by env, so it is built only after the last push_back. A
    // later push could move those strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // out[0] is the read end and out[1] the write end. The child gets the write end as its stdout
    // and closes its own copy of the read end.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string binary = VELUMO_BINARY;
    std::vector<char*> argv = {binary.data()};
    if (options.arguments.empty()) options.arguments = {"--browser"};
    for (auto& argument : options.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn reports failure through its return value, not errno. Any nonzero value means no
    // child was started.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("cannot start velumo");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = ::fdopen(out[0], "r");
    char line[1024];
    // Reads only the first line, at most 1023 characters, and waits until the child prints a
    // newline or closes its stdout.
    if (std::fgets(line, sizeof line, stdout_) == nullptr) {
      throw std::runtime_error("velumo printed no address");
    }
    ready_line_ = line;
    const std::string marker = "/bootstrap?token=";
    const auto at = ready_line_.find(marker);
    const auto host_at = ready_line_.find("http://127.0.0.1:");
    if (at == std::string::npos || host_at == std::string::npos) {
      throw std::runtime_error("unexpected line: " + ready_line_);
    }
    port_ = std::stoi(ready_line_.substr(host_at + 17));
    token_ = ready_line_.substr(at + marker.size());
    while (!token_.empty() && (token_.back() == '\n' || token_.back() == '\r')) token_.pop_back();
  }

  // The child is stopped before the pipe is closed. remove_all takes an error_code, so a failed
  // removal cannot throw out of the destructor.
  ~RunningVelumo() {
    stop();
    if (stdout_ != nullptr) std::fclose(stdout_);
    std::error_code ignored;
    fs::remove_all(sandbox_, ignored);
  }

  // Sends SIGTERM and waits for the exit status (-1 when it had to be killed).
  int stop() {
    // Once the child is reaped, later calls return the status recorded last. That is -1 if stop
    // never reaped the child itself, for example after kill().
    if (pid_ <= 0) return exit_status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Polls 100 times at 100 ms, about ten seconds, before sending SIGKILL. A child ended by a
    // signal, including an unhandled SIGTERM, is not WIFEXITED and reports -1.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return exit_status_ = -1;
  }

  // Kills it at once (SIGKILL) and waits for it, as a power cut would stop it.
  void kill() {
    // Does not touch exit_status_.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& ready_line() const { return ready_line_; }
  const fs::path& tmp() const { return tmp_; }
  fs::path settings_dir() const { return sandbox_ / "settings"; }

  // Lists the entries of the sandbox temp folder whose names start with "velumo-startup-", in
  // directory order, which is unspecified. Throws if that folder is gone.
  std::vector<fs::path> startup_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(tmp_)) {
      if (entry.path().filename().string().starts_with("velumo-startup-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

 private:
  fs::path sandbox_;
  fs::path tmp_;
  // Zero once the child has been reaped, which makes stop() and kill() do nothing.
  pid_t pid_ = 0;
  int exit_status_ = -1;
  FILE* stdout_ = nullptr;
  std::string ready_line_;
  std::string token_;
  int port_ = 0;
};

}  // namespace velumo::testing
