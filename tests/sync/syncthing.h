#pragma once
// A Syncthing instance for the tests: its own home, listening and answering its REST API on the
// loopback only (no discovery, relays, NAT, upgrades or reports), sharing one folder with the
// peers it is told about. The folder is never watched: the test asks for each scan, so that it
// decides when a change is seen. Everything it started is stopped when the object goes.

#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velumo::sync_testing {

// The program `name` found on PATH, if any.
inline std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Starts `argv` with `env` (stdout and stderr into `output`); the child dies with the test
// process, also when the test itself is killed.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& output) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to `limit` for `pid` (a child) to end; kills it after that. Returns its status.
inline int reap(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_port();

class Syncthing {
 public:
  using Json = nlohmann::json;

  // Makes the home `home` (keys and certificate) with `program` and picks the instance's two
  // ports; nothing runs yet.
  Syncthing(std::filesystem::path program, std::filesystem::path home, std::string name);
  ~Syncthing() { stop(); }
  Syncthing(const Syncthing&) = delete;
  Syncthing& operator=(const Syncthing&) = delete;

  const std::string& device_id() const { return device_id_; }
  int port() const { return port_; }

  // Writes the configuration sharing `folder` (as folder id "velumo") with `peers`, then
  // starts the program and waits until its REST API answers.
  void start(const std::filesystem::path& folder, const std::vector<const Syncthing*>& peers);
  // Stops the program and its monitored child; waits for both.
  void stop();

  void scan();
  void pause(const Syncthing& peer);
  void resume(const Syncthing& peer);
  // The folder's status (state, needTotalItems, …).
  Json folder_status();
  // How far `peer` is with the folder as this instance knows it (100: in sync).
  double completion(const Syncthing& peer);
  // Whether the link to `peer` is up.
  bool connected(const Syncthing& peer);
  // The end of the program's log, for failure messages.
  std::string log_tail() const;

 private:
  Json get(const std::string& target);
  void post(const std::string& target);

  std::filesystem::path program_;
  std::filesystem::path home_;
  std::string name_;
  std::string device_id_;
  std::string api_key_;
  int port_ = 0;
  int gui_port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace velumo::sync_testing
