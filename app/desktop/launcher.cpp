#include "app/desktop/launcher.h"

#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/common/data_layout.h"
#include "app/desktop/guard.h"
#include "app/desktop/window.h"
#include "app/lessons/archive_index.h"
#include "app/location/data_location.h"
#include "app/pdf/warm_up.h"
#include "app/web/create_app.h"
#include "app/web/store.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/http/server.h"

namespace velumo::desktop {
namespace {

namespace fs = std::filesystem;

constexpr auto kServerStopLimit = std::chrono::seconds(5);

// The startup folder exists for the whole run and is removed at the end, whatever happens.
class StartupFolder {
 public:
  StartupFolder() : path_(files::make_temp_dir("velumo-startup-")) {}
  ~StartupFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StartupFolder(const StartupFolder&) = delete;
  StartupFolder& operator=(const StartupFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Stops the server when the run ends, normally or by an exception. Requests that are still
// running after the time limit end with the process; the application they use is then left
// alive for them instead of being destroyed under their feet.
class RunningServer {
 public:
  RunningServer(std::unique_ptr<web::WebApp>& app, http::ServerOptions options)
      : app_(app), server_(app->http(), std::move(options)) {
    port_ = server_.start();
  }
  ~RunningServer() {
    if (!server_.stop(kServerStopLimit)) static_cast<void>(app_.release());
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;
  int port() const { return port_; }

 private:
  std::unique_ptr<web::WebApp>& app_;
  http::Server server_;
  int port_ = 0;
};

// SIGINT, SIGTERM and SIGHUP end the browser mode (the window mode handles them in its event
// loop). A handler (rather than a blocked mask and
// sigwait) catches them whichever thread the kernel picks, including threads that libraries
// start before main runs.
sem_t stop_requested;

void on_stop_signal(int) { sem_post(&stop_requested); }

void catch_stop_signals() {
  sem_init(&stop_requested, 0, 0);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void wait_for_stop_signal() {
  while (sem_wait(&stop_requested) != 0 && errno == EINTR) {
  }
}

// Velumo's folder in the user's cache ($XDG_CACHE_HOME, else ~/.cache); none without a home.
std::optional<fs::path> user_cache_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && fs::path(cache).is_absolute()) return fs::path(cache) / "velumo";
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".cache" / "velumo";
  }
  return std::nullopt;
}

int run(const StartOptions& options) {
  // The first export would otherwise build the fonts while the teacher waits: they are built
  // now, beside the window and the first page (joined when the run ends).
  const std::jthread export_warm_up(pdf::warm_up);

  bool browser = options.browser;
  if (!browser && !load_window_toolkit()) {
    std::cerr << "Aucun affichage disponible : Velumo démarre en mode navigateur.\n";
    browser = true;
  }
  if (browser) catch_stop_signals();

  location::DataLocation data_location;
  StartupFolder startup;
  const std::optional<fs::path> remembered = data_location.root();
  auto web_app = web::create_app(remembered ? *remembered : startup.path());
  // The home page counts the deleted lessons from every archive folder: what they hold is
  // learnt now, beside the window, rather than while the first page waits, and only for the
  // folders added since the last run, the others being kept in the user's cache folder.
  lessons::set_archive_index_cache(user_cache_folder());
  const std::jthread archives_warm_up(
      lessons::warm_archive_index, layout::archives_dir(remembered ? *remembered : startup.path()));
  web_app->config().set_data_location(&data_location);
  web_app->config().set_native_app(!browser);
  // The home page parses every lesson file: it is done now, while the window starts (the
  // window asks for its first page about a second after this), rather than while it waits.
  const std::jthread lessons_warm_up(web::warm_lesson_list, std::cref(*web_app));

  const std::string token = crypto::random_token(32);
  web_app->http().set_before(protect_local_app(token, data_location));

  http::ServerOptions server_options;
  if (browser) server_options.port = options.port;
  // However many connections other programs open, the window's own requests get through.
  server_options.admit_beyond_limit = [token](const http::Request& request) {
    return carries_launch_token(request, token);
  };
  // Declared before the server, so destroyed after it has stopped: a request thread that took
  // the folder chooser just before the window closed still finds the window when it calls it.
  std::optional<DesktopWindow> window;
  RunningServer server(web_app, std::move(server_options));
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string bootstrap = origin + "/bootstrap?token=" + token;

  if (browser) {
    std::cout << "Velumo est prêt : " << bootstrap << std::endl;
    wait_for_stop_signal();
    return 0;
  }

  window.emplace(bootstrap, origin);
  data_location.set_chooser([&window, &data_location] {
    // The user may take minutes to answer: other requests run meanwhile.
    const http::WaitWithoutSlot waiting;
    return window->choose_folder(data_location.root());
  });
  window->run();
  // No dialog can be answered any more; a late request is told that nothing was chosen.
  data_location.set_chooser(nullptr);
  return 0;
}

}  // namespace

int start_desktop(const StartOptions& options) {
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "Velumo n’a pas pu démarrer : " << error.what() << '\n';
    return 1;
  }
}

}  // namespace velumo::desktop
