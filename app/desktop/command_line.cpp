/*
 * Turns the program's arguments into one CommandLine action, builds the French usage and version
 * texts, and probes whether a browser-mode port can be bound. Parsing stops at the first bad
 * argument. After that, help, version and self-test take precedence over browser mode, whatever
 * their order.
 */
#include "app/desktop/command_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velumo::desktop {
namespace {

constexpr int kHighestPort = 65535;

// A port number is written in decimal digits only, from 1 to 65535.
std::optional<int> read_port(std::string_view text) {
  // Capping the length at five digits keeps the running value at most 99999, so int cannot
  // overflow. "8080" gives 8080; "0", "70000", "+80" and " 80" are refused; "00080" is accepted as
  // 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kHighestPort) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

}  // namespace

// `arguments` must not hold the program name, since any argument that is not an option is an
// error.
CommandLine parse_command_line(const std::vector<std::string_view>& arguments) {
  bool help = false, version = false, self_test = false, browser = false;
  std::optional<int> port;
  auto error = [](std::string message) {
    return CommandLine{.action = CommandLine::Action::kError, .error = std::move(message)};
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--self-test") {
      self_test = true;
    } else if (argument == "--browser") {
      browser = true;
    } else if (argument == "--port" || argument.starts_with("--port=")) {
      std::string_view value;
      if (argument == "--port") {
        if (i + 1 == arguments.size()) {
          return error("l’option --port demande un numéro de port (de 1 à 65535)");
        }
        // The next argument is taken as the value even when it starts with "-", so "--port
        // --browser" is reported as a bad port number.
        value = arguments[++i];
      } else {
        // "--port=" with nothing after it reaches read_port as an empty value and is refused.
        value = argument.substr(std::string_view("--port=").size());
      }
      // A repeated --port is accepted, and the last value wins.
      port = read_port(value);
      if (!port) {
        return error(quoted(value) +
                     " n’est pas un numéro de port : --port attend un nombre "
                     "de 1 à 65535");
      }
    } else if (argument.starts_with("-")) {
      return error("option inconnue " + quoted(argument));
    } else {
      return error("argument inattendu " + quoted(argument));
    }
  }
  // These returns come before the --port check, so "--help --port 80" shows help instead of an
  // error.
  if (help) return {.action = CommandLine::Action::kHelp};
  if (version) return {.action = CommandLine::Action::kVersion};
  if (self_test) return {.action = CommandLine::Action::kSelfTest};
  if (port && !browser) {
    return error(
        "l’option --port ne s’emploie qu’avec --browser (la fenêtre choisit elle-même "
        "son port)");
  }
  // With no --port, the port is 0.
  if (browser) return {.action = CommandLine::Action::kBrowser, .port = port.value_or(0)};
  return {};
}

std::string usage_text() {
  return R"(Utilisation : velumo [--browser [--port N]] [--self-test] [--help] [--version]

Velumo prépare les fiches de leçon, les range en séquences, les exporte en PDF
et les place au semainier des cantons de Vaud et de Fribourg. Sans option, il
ouvre sa fenêtre ; sans affichage disponible, il démarre en mode navigateur.

Options :
  --browser      mode navigateur : affiche l’adresse à ouvrir dans un
                 navigateur de cet ordinateur et sert les pages jusqu’à Ctrl+C
  --port N       avec --browser : écoute sur le port N de 127.0.0.1 (un port
                 libre, de 1 à 65535) au lieu d’un port choisi par le système
  --self-test    vérifie l’installation sans fenêtre, affiche un résultat JSON
  --help         affiche cette aide
  --version      affiche la version

Variables d’environnement :
  VELUMO_DATA_DIR      dossier de données de cette exécution (le dossier
                       retenu dans les réglages n’est alors pas lu)
  VELUMO_SETTINGS_DIR  dossier des réglages, à la place de ~/.config/velumo
  VELUMO_RESOURCE_DIR  dossier des modèles, des fichiers statiques et du schéma

Vos données :
  Au premier démarrage, Velumo demande dans quel dossier ranger les leçons.
  Ce dossier contient lessons/ (une fiche YAML par leçon), exports/ (les PDF),
  archives/ (chaque version remplacée ou supprimée) et semainier.json. Son
  chemin est retenu dans $XDG_CONFIG_HOME/velumo/settings.json, sinon dans
  ~/.config/velumo/settings.json.

Voir aussi : man velumo
)";
}

std::string version_text() { return std::string("velumo ") + VELUMO_VERSION + "\n"; }

std::optional<std::string> port_problem(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0)
    return "impossible d’ouvrir une connexion réseau locale : " + std::string(std::strerror(errno));
  // The server sets the same option: a port whose old connections are still closing is free.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // errno is saved before close(), which may overwrite it.
  const int bind_error = errno;
  ::close(sock);
  if (result == 0) return std::nullopt;
  const std::string which = "le port " + std::to_string(port);
  if (bind_error == EADDRINUSE) {
    return which +
           " est déjà utilisé par un autre programme ; choisissez-en un autre, ou "
           "omettez --port pour que le système en choisisse un libre";
  }
  // EACCES is the error for a port below 1024 without privileges, hence the advice to choose 1024
  // or above.
  if (bind_error == EACCES) {
    return which + " est réservé à l’administrateur ; choisissez un port à partir de 1024";
  }
  return which + " ne peut pas être ouvert : " + std::strerror(bind_error);
}

}  // namespace velumo::desktop
