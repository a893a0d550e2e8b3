/*
 * Drives Syncthing processes for sync tests. Each instance generates its own identity under its
 * home folder on construction and picks its listen and GUI ports then. start writes a
 * configuration naming itself and its peers at loopback addresses, with discovery, relays and NAT
 * off, launches it and waits for its REST API. The other calls talk to that API with the
 * instance's random key. Peers must be constructed before start, since their device IDs and ports
 * go into the configuration.
 */
#include "tests/sync/syncthing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <random>

namespace velumo::sync_testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so log_tail still works when a log was never
// written.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string random_key() {
  std::random_device device;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  // sizeof kDigits counts the terminating NUL, so the minus one keeps every index among the 36
  // symbols.
  for (int i = 0; i < 32; ++i) key += kDigits[device() % (sizeof kDigits - 1)];
  return key;
}

// The environment of a Syncthing child: the test's, with HOME in its own home and upgrades off.
std::vector<std::string> child_environment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Drops HOME, the XDG folders and every variable starting with "ST", so the child keeps its
    // configuration under its own home and inherits no Syncthing settings from the test's
    // environment.
    if (entry.starts_with("HOME=") || entry.starts_with("ST") || entry.starts_with("XDG_")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("STNOUPGRADE=1");
  return env;
}

// The children of `pid`, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  // Linux lists the direct children of a thread in this file, separated by spaces; only the main
  // thread's children are read.
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; list >> child;) found.push_back(child);
  return found;
}

}  // namespace

// Binding port 0 on loopback lets the kernel choose an unused port, which getsockname reads back
// before the socket is closed.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  ::close(fd);
  // The port comes back in network byte order.
  return ntohs(address.sin_port);
}

// Both ports are fixed here, before any start, because a peer's configuration needs this
// instance's listen port.
Syncthing::Syncthing(fs::path program, fs::path home, std::string name)
    : program_(std::move(program)),
      home_(std::move(home)),
      name_(std::move(name)),
      api_key_(random_key()),
      port_(free_port()),
      gui_port_(free_port()) {
  fs::create_directories(home_);
  const fs::path output = home_ / "generate.log";
  const pid_t pid =
      spawn({program_.string(), "generate", "--home=" + home_.string(), "--no-default-folder"},
            child_environment(home_), output);
  const int status = reap(pid, std::chrono::seconds(30));
  const std::string text = read_all(output);
  const auto at = text.find("Device ID: ");
  // Success needs a normal exit with status 0 and a "Device ID: " line in the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
    throw std::runtime_error("syncthing generate failed: " + text);
  }
  // Takes the rest of that line after its 11-character label: for "Device ID: ABC\n" at 0, the
  // length is 14 − 0 − 11 = 3, giving "ABC". Trailing whitespace such as a carriage return is then
  // trimmed.
  device_id_ = text.substr(at + 11, text.find('\n', at) - at - 11);
  while (!device_id_.empty() && std::isspace(static_cast<unsigned char>(device_id_.back()))) {
    device_id_.pop_back();
  }
}

void Syncthing::start(const fs::path& folder, const std::vector<const Syncthing*>& peers) {
  // Syncthing refuses a folder without its marker, which it only makes for a folder it creates.
  fs::create_directories(folder / ".stfolder");

  // This instance comes first, so the folder and device entries always include itself along with
  // every peer.
  std::vector<const Syncthing*> devices = {this};
  devices.insert(devices.end(), peers.begin(), peers.end());
  std::ostringstream config;
  // Folder id "velumo" is the one scan, folder_status and completion ask about. The hourly rescan
  // with the watcher off means local changes are picked up only when scan is called.
  config << "<configuration version=\"36\">\n"
         << "  <folder id=\"velumo\" label=\"velumo\" path=\"" << folder.string()
         << "\" type=\"sendreceive\" rescanIntervalS=\"3600\" fsWatcherEnabled=\"false\">\n";
  for (const Syncthing* device : devices) {
    config << "    <device id=\"" << device->device_id_ << "\"></device>\n";
  }
  config << "    <minDiskFree unit=\"%\">0</minDiskFree>\n"
         << "    <maxConflicts>10</maxConflicts>\n  </folder>\n";
  for (const Syncthing* device : devices) {
    config << "  <device id=\"" << device->device_id_ << "\" name=\"" << device->name_
           << "\" compression=\"metadata\">\n"
           << "    <address>"
           << (device == this ? std::string("dynamic")
                              : "tcp://127.0.0.1:" + std::to_string(device->port_))
           << "</address>\n  </device>\n";
  }
  config << "  <gui enabled=\"true\" tls=\"false\">\n"
         << "    <address>127.0.0.1:" << gui_port_ << "</address>\n"
         << "    <apikey>" << api_key_ << "</apikey>\n  </gui>\n"
         << "  <options>\n"
         << "    <listenAddress>tcp://127.0.0.1:" << port_ << "</listenAddress>\n"
         << "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
         << "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
         << "    <relaysEnabled>false</relaysEnabled>\n"
         << "    <natEnabled>false</natEnabled>\n"
         << "    <urAccepted>-1</urAccepted>\n"
         << "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
         << "    <crashReportingEnabled>false</crashReportingEnabled>\n"
         << "    <startBrowser>false</startBrowser>\n"
         << "    <minHomeDiskFree unit=\"%\">0</minHomeDiskFree>\n"
         << "    <reconnectionIntervalS>1</reconnectionIntervalS>\n"
         << "  </options>\n"
         << "</configuration>\n";
  // The configuration is rewritten on every start, replacing whatever the previous run left.
  std::ofstream(home_ / "config.xml", std::ios::binary | std::ios::trunc) << config.str();

  pid_ = spawn({program_.string(), "serve", "--home=" + home_.string(), "--no-browser",
                "--no-restart", "--logfile=" + (home_ / "syncthing.log").string()},
               child_environment(home_), home_ / "output.log");
  // Pings every 100 ms for up to 30 s. A process that has already exited makes it throw at once,
  // with the log tail.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    httplib::Client client("127.0.0.1", gui_port_);
    client.set_connection_timeout(1, 0);
    if (auto reply = client.Get("/rest/system/ping", {{"X-API-Key", api_key_}});
        reply && reply->status == 200) {
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      throw std::runtime_error("syncthing " + name_ + " ended at start: " + log_tail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("syncthing " + name_ + " did not answer: " + log_tail());
}

void Syncthing::stop() {
  if (pid_ <= 0) return;
  // The program runs as a monitor and its child, the child in a process group of its own:
  // both are stopped by their own ids, the child first so that the monitor starts no other.
  const std::vector<pid_t> children = children_of(pid_);
  // Taking the child list before any signal matters: once the monitor is reaped its children can
  // no longer be listed through it.
  for (pid_t child : children) ::kill(child, SIGTERM);
  ::kill(pid_, SIGTERM);
  reap(pid_, std::chrono::seconds(5));
  pid_ = 0;
  for (pid_t child : children) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Signal 0 only tests whether the process still exists. Each child gets up to 5 s to go, then
    // SIGKILL in any case.
    while (::kill(child, 0) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
  }
}

Syncthing::Json Syncthing::get(const std::string& target) {
  httplib::Client client("127.0.0.1", gui_port_);
  client.set_read_timeout(10, 0);
  auto reply = client.Get(target, {{"X-API-Key", api_key_}});
  // No reply or any status but 200 throws, naming the instance, the request and the body when
  // there is one.
  if (!reply || reply->status != 200) {
    throw std::runtime_error(
        "syncthing " + name_ + " GET " + target + ": " +
        (reply ? std::to_string(reply->status) + " " + reply->body : std::string("no reply")));
  }
  return Json::parse(reply->body);
}

void Syncthing::post(const std::string& target) {
  httplib::Client client("127.0.0.1", gui_port_);
  client.set_read_timeout(10, 0);
  auto reply = client.Post(target, {{"X-API-Key", api_key_}}, "", "text/plain");
  if (!reply || reply->status != 200) {
    throw std::runtime_error(
        "syncthing " + name_ + " POST " + target + ": " +
        (reply ? std::to_string(reply->status) + " " + reply->body : std::string("no reply")));
  }
}

void Syncthing::scan() { post("/rest/db/scan?folder=velumo"); }
void Syncthing::pause(const Syncthing& peer) {
  post("/rest/system/pause?device=" + peer.device_id_);
}
void Syncthing::resume(const Syncthing& peer) {
  post("/rest/system/resume?device=" + peer.device_id_);
}

Syncthing::Json Syncthing::folder_status() { return get("/rest/db/status?folder=velumo"); }

// Reads the peer's completion of folder "velumo"; at throws when the field is missing.
double Syncthing::completion(const Syncthing& peer) {
  return get("/rest/db/completion?folder=velumo&device=" + peer.device_id_)
      .at("completion")
      .get<double>();
}

bool Syncthing::connected(const Syncthing& peer) {
  const Json connections = get("/rest/system/connections").at("connections");
  const auto found = connections.find(peer.device_id_);
  // Gives false when the peer has no entry or its entry lacks "connected".
  return found != connections.end() && found->value("connected", false);
}

std::string Syncthing::log_tail() const {
  const std::string text = read_all(home_ / "syncthing.log") + read_all(home_ / "output.log");
  // Joins the two logs and keeps only their last 3000 characters, enough for an error message.
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

}  // namespace velumo::sync_testing
