#pragma once
// Starts the built `velumo --browser` in a sandbox of temporary folders (settings, data,
// TMPDIR, HOME, and the XDG folders below HOME), reads the address it prints, and stops it
// with SIGTERM. The test target defines VELUMO_BINARY, the program to start.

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

#include "tests/support/temp_dir.h"

extern char** environ;

namespace velumo::support {

class RunningVelumo {
 public:
  struct Options {
    // VELUMO_DATA_DIR; none: no folder known.
    std::optional<std::filesystem::path> data_dir{};
    // VELUMO_SETTINGS_DIR; none: one in the sandbox.
    std::optional<std::filesystem::path> settings_dir{};
    // The command line; empty: "--browser".
    std::vector<std::string> arguments{};
  };

  RunningVelumo() : RunningVelumo(Options{}) {}
  explicit RunningVelumo(Options options) : tmp_(sandbox_ / "tmp") {
    std::filesystem::create_directories(tmp_);
    std::filesystem::create_directories(sandbox_ / "settings");
    std::filesystem::create_directories(sandbox_ / "home");

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.starts_with("VELUMO_") || entry.starts_with("TMPDIR=") ||
          entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
          entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
          entry.starts_with("XDG_STATE_HOME=")) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("TMPDIR=" + tmp_.string());
    env.push_back("HOME=" + (sandbox_ / "home").string());
    env.push_back("VELUMO_SETTINGS_DIR=" +
                  options.settings_dir.value_or(sandbox_ / "settings").string());
    if (options.data_dir) env.push_back("VELUMO_DATA_DIR=" + options.data_dir->string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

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
    const int spawned =
        posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      pid_ = 0;
      ::close(out[0]);
      throw std::runtime_error("cannot start velumo");
    }
    stdout_ = ::fdopen(out[0], "r");
    try {
      read_ready_line();
    } catch (...) {
      // No destructor runs for a half-made object: the program must not outlive the throw.
      kill();
      std::fclose(stdout_);
      throw;
    }
  }

  ~RunningVelumo() {
    stop();
    if (stdout_ != nullptr) std::fclose(stdout_);
  }

  // Sends SIGTERM and waits for the exit status (-1 when it had to be killed).
  int stop() {
    if (pid_ <= 0) return exit_status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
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
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& ready_line() const { return ready_line_; }
  const std::filesystem::path& tmp() const { return tmp_; }
  std::filesystem::path settings_dir() const { return sandbox_ / "settings"; }

  std::vector<std::filesystem::path> startup_folders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_)) {
      if (entry.path().filename().string().starts_with("velumo-startup-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

 private:
  // The first line the program prints: "… http://127.0.0.1:{port}/bootstrap?token={token}".
  void read_ready_line() {
    char line[1024];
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

  const TempDir sandbox_{"velumo-test-sandbox-"};
  const std::filesystem::path tmp_;
  pid_t pid_ = 0;
  int exit_status_ = -1;
  FILE* stdout_ = nullptr;
  std::string ready_line_;
  std::string token_;
  int port_ = 0;
};

}  // namespace velumo::support
