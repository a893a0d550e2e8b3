// The command line: how arguments are read, and the built program's answers to --help,
// --version, an unknown option and --port.

#include "app/desktop/command_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"

namespace velumo::testing {
namespace {

using desktop::CommandLine;
using support::RunningVelumo;
using Action = CommandLine::Action;

// Each case gives the arguments without a program name, then the expected action, port and error.
// The table shows the rules: the last --port wins (1 then 2 gives 2), --self-test outranks
// --browser and leaves the port at 0, --help outranks --version and --self-test, and --version
// outranks --browser. An unknown option before --help still yields an error, and --port without
// --browser is refused.
TEST(CommandLine, ReadsEveryCombination) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    int port;
    std::string error;  // expected message (kError only)
  };
  const std::vector<Case> cases = {
      {{}, Action::kWindow, 0, ""},
      {{"--browser"}, Action::kBrowser, 0, ""},
      {{"--browser", "--port", "8080"}, Action::kBrowser, 8080, ""},
      {{"--port", "8080", "--browser"}, Action::kBrowser, 8080, ""},
      {{"--browser", "--port=65535"}, Action::kBrowser, 65535, ""},
      {{"--browser", "--port", "1", "--port", "2"}, Action::kBrowser, 2, ""},
      {{"--self-test"}, Action::kSelfTest, 0, ""},
      {{"--browser", "--self-test"}, Action::kSelfTest, 0, ""},
      {{"--self-test", "--browser", "--port", "9000"}, Action::kSelfTest, 0, ""},
      {{"--help"}, Action::kHelp, 0, ""},
      {{"-h"}, Action::kHelp, 0, ""},
      {{"--self-test", "--help"}, Action::kHelp, 0, ""},
      {{"--version"}, Action::kVersion, 0, ""},
      {{"--version", "--help"}, Action::kHelp, 0, ""},
      {{"--browser", "--version"}, Action::kVersion, 0, ""},
      {{"--verbose"}, Action::kError, 0, "option inconnue « --verbose »"},
      {{"-x", "--help"}, Action::kError, 0, "option inconnue « -x »"},
      {{"--browser", "--Browser"}, Action::kError, 0, "option inconnue « --Browser »"},
      {{"--self-test=1"}, Action::kError, 0, "option inconnue « --self-test=1 »"},
      {{"leçons"}, Action::kError, 0, "argument inattendu « leçons »"},
      {{"--browser", "--port"},
       Action::kError,
       0,
       "l’option --port demande un numéro de port (de 1 à 65535)"},
      {{"--port", "8080"},
       Action::kError,
       0,
       "l’option --port ne s’emploie qu’avec --browser (la fenêtre choisit elle-même son "
       "port)"},
  };
  // The arguments are joined with spaces for SCOPED_TRACE, so a failure names the command line
  // that caused it.
  for (const auto& c : cases) {
    std::string shown;
    for (auto a : c.arguments) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = desktop::parse_command_line(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.error, c.error);
  }
}

// Zero, values above 65535, a sign, trailing letters, full-width digits, a leading space, an empty
// string, hex and six digits are all refused; the message quotes the value exactly as given.
TEST(CommandLine, RefusesWhatIsNotAPortNumber) {
  for (std::string_view value :
       {"0", "65536", "99999", "-1", "+80", "80a", "８０", " 80", "", "0x50", "123456"}) {
    SCOPED_TRACE(value);
    const CommandLine line = desktop::parse_command_line({"--browser", "--port", value});
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_EQ(line.error, "« " + std::string(value) +
                              " » n’est pas un numéro de port : --port attend un nombre de 1 "
                              "à 65535");
  }
}

// A socket listening on a loopback port that the system chose.
class BusyPort {
 public:
  // The address is zero-initialised, so its port is 0 and the system picks a free loopback port;
  // listen makes that port busy for other programs, and getsockname reads back the number chosen.
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0) {
      throw std::runtime_error("cannot listen");
    }
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~BusyPort() { close(); }
  // Setting fd_ to -1 makes a second close, including the one in the destructor, do nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// port_problem gives a message while the port is held and nothing once it is released.
TEST(CommandLine, PortProblemTellsWhyAPortCannotBeUsed) {
  BusyPort busy;
  const auto problem = desktop::port_problem(busy.port());
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "le port " + std::to_string(busy.port()) +
                          " est déjà utilisé par un autre programme ; choisissez-en un autre, "
                          "ou omettez --port pour que le système en choisisse un libre");
  busy.close();
  EXPECT_FALSE(desktop::port_problem(busy.port()));
  // The check on port 80 is skipped when running as root, since root may bind ports below 1024.
  if (::geteuid() != 0) {
    EXPECT_EQ(desktop::port_problem(80).value_or(""),
              "le port 80 est réservé à l’administrateur ; choisissez un port à partir de 1024");
  }
}

// The exit status of one run, with its standard output and error read back as text.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the built binary through the shell, with VELUMO_DATA_DIR unset and TMPDIR and
// VELUMO_SETTINGS_DIR both pointing to a fresh temporary folder, input from /dev/null and output
// sent to two files. arguments is inserted unquoted, so the shell splits it into words.
Outcome run_velumo(const std::string& arguments) {
  const support::TempDir sandbox("velumo-test-command-line-");
  const std::filesystem::path out = sandbox / "out.txt", err = sandbox / "err.txt";
  const std::string command = "env -u VELUMO_DATA_DIR TMPDIR='" + sandbox.path().string() +
                              "' VELUMO_SETTINGS_DIR='" + sandbox.path().string() +
                              "' '" VELUMO_BINARY "' " + arguments + " >'" + out.string() +
                              "' 2>'" + err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  // WEXITSTATUS extracts the program's exit code from the wait status that std::system returns.
  return {WEXITSTATUS(status), support::read_file(out), support::read_file(err)};
}

// --help and --version both exit 0, write only to standard output and leave standard error empty;
// the help text is usage_text and names every option and environment variable listed.
TEST(CommandLineRun, HelpAndVersionAnswerOnStandardOutput) {
  const Outcome help = run_velumo("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, desktop::usage_text());
  EXPECT_EQ(help.err, "");
  for (const char* part :
       {"--browser", "--port N", "--self-test", "--version", "VELUMO_DATA_DIR",
        "VELUMO_SETTINGS_DIR", "VELUMO_RESOURCE_DIR", "~/.config/velumo/settings.json"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  const Outcome version = run_velumo("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "velumo " VELUMO_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// A bad command line exits 2 with nothing on standard output; standard error holds the program
// name, " : ", the message, a blank line and the usage text.
TEST(CommandLineRun, WrongCommandLinesExitWithTwoAndTheUsage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--inconnue", "velumo : option inconnue « --inconnue »"},
      {"--browser --port 70000",
       "velumo : « 70000 » n’est pas un numéro de port : --port attend un nombre de 1 à 65535"},
      {"--port 8080",
       "velumo : l’option --port ne s’emploie qu’avec --browser (la fenêtre choisit elle-même "
       "son port)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run_velumo(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, message + "\n\n" + desktop::usage_text());
  }
}

// A busy port also exits 2, but standard error holds only port_problem's message, without the
// usage text.
TEST(CommandLineRun, BusyPortIsRefusedWithoutStarting) {
  BusyPort busy;
  const Outcome outcome = run_velumo("--browser --port " + std::to_string(busy.port()));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "velumo : " + *desktop::port_problem(busy.port()) + "\n");
}

// The probe socket is closed at the end of the block, so the port it held is free for the program
// to bind.
TEST(CommandLineRun, BrowserModeServesOnTheChosenPort) {
  int port = 0;
  {
    BusyPort probe;  // a port that was free a moment ago
    port = probe.port();
  }
  RunningVelumo app({.arguments = {"--browser", "--port", std::to_string(port)}});
  EXPECT_EQ(app.port(), port);
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/bootstrap?token=" + app.token());
  ASSERT_TRUE(reply);
  // A bootstrap request with the printed token answers with a redirect, and stop reports exit
  // status 0.
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(app.stop(), 0);
}

TEST(CommandLineRun, AStartThatPrintsNoAddressLeavesNoProgramBehind) {
  // --version answers and exits instead of serving: the start fails, and the program it
  // started has been waited for rather than left behind.
  EXPECT_THROW({ RunningVelumo app({.arguments = {"--version"}}); }, std::runtime_error);
  // errno is cleared so the ECHILD seen after the call can only come from this waitpid; -1 with
  // ECHILD means this process has no child left, neither running nor waiting to be reaped.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace velumo::testing
