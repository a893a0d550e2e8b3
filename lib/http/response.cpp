/*
 * Builds HTTP replies: header setters that refuse non-token names and values that could split the
 * reply, cookie and JSON helpers, byte and file downloads whose Content-Disposition carries both
 * an ASCII and a UTF-8 file name, and French HTML pages for refused or failed requests. Headers
 * live in the case-insensitive multimap from request.h, so set_header erases every spelling of a
 * name before inserting. file_response falls back on standard_reply for missing files.
 * content_type_for maps a lowercased extension to a media type.
 */
#include "lib/http/response.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace http {
namespace {

// The field-name token set: letters, digits and the listed symbols; space, ":" and any byte above
// 0x7F are refused.
bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

void check_header(std::string_view name, std::string_view value) {
  if (!is_token(name)) throw std::invalid_argument("invalid header name");
  // The view is given an explicit length of 3 so that NUL is part of the set; a plain literal
  // would end before it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw std::invalid_argument("invalid header value");
  }
}

// Characters that RFC 6265 allows in a cookie value without quotes.
bool is_cookie_octet(char c) {
  // The ranges leave out controls, space, the double quote, comma, semicolon, backslash, DEL and
  // every non-ASCII byte.
  const auto u = static_cast<unsigned char>(c);
  return u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A) ||
         (u >= 0x3C && u <= 0x5B) || (u >= 0x5D && u <= 0x7E);
}

// ASCII stand-ins for U+00C0..U+00FF, the accented letters of French and German names.
constexpr std::array<std::string_view, 64> kLatin1Fallback = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "_", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "_", "o", "u", "u", "u", "u", "y", "th", "y"};

std::string status_title(int status) {
  switch (status) {
    case 400:
      return "Requête invalide";
    case 403:
      return "Accès refusé";
    case 404:
      return "Page introuvable";
    case 405:
      return "Méthode non autorisée";
    case 413:
      return "Requête trop volumineuse";
    case 415:
      return "Type de contenu non pris en charge";
    case 431:
      return "En-têtes trop nombreux";
    case 500:
      return "Erreur interne";
    case 503:
      return "Service momentanément indisponible";
    default:
      // An unlisted status gets a title by class: 429 gives "Requête refusée", 502 "Erreur du
      // serveur".
      return status >= 500 ? "Erreur du serveur" : "Requête refusée";
  }
}

std::string status_text(int status) {
  switch (status) {
    case 400:
      return "La requête n’a pas pu être lue.";
    case 403:
      return "Vous n’avez pas accès à cette adresse.";
    case 404:
      return "L’adresse demandée n’existe pas.";
    case 405:
      return "Cette adresse n’accepte pas ce type de requête.";
    case 413:
      return "Le contenu envoyé dépasse la taille admise.";
    case 415:
      return "Le contenu doit être envoyé au format JSON.";
    case 431:
      return "La requête porte trop d’en-têtes.";
    case 500:
      return "Une erreur inattendue s’est produite. Réessayez ; si l’erreur persiste, "
             "redémarrez l’application.";
    case 503:
      return "Trop de connexions sont ouvertes en même temps. Réessayez dans un instant.";
    default:
      return "La requête n’a pas abouti.";
  }
}

}  // namespace

std::string Response::header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void Response::set_header(std::string_view name, std::string_view value) {
  // The check comes before anything is erased, so a throw leaves the headers untouched.
  // equal_range folds case, so setting "content-type" also removes "Content-Type", and the new
  // spelling is the one kept.
  check_header(name, value);
  const auto [first, last] = headers.equal_range(name);
  headers.erase(first, last);
  headers.emplace(std::string(name), std::string(value));
}

void Response::add_header(std::string_view name, std::string_view value) {
  check_header(name, value);
  // A multimap inserts after the elements with an equivalent key, so repeated values keep the
  // order in which they were added.
  headers.emplace(std::string(name), std::string(value));
}

void Response::set_cookie(std::string_view name, std::string_view value) {
  if (!is_token(name)) throw std::invalid_argument("invalid cookie name");
  for (char c : value) {
    if (!is_cookie_octet(c)) throw std::invalid_argument("invalid cookie value");
  }
  add_header("Set-Cookie",
             std::string(name) + "=" + std::string(value) + "; Path=/; HttpOnly; SameSite=Strict");
}

nlohmann::ordered_json Response::json() const { return nlohmann::ordered_json::parse(body); }

Response json_response(const nlohmann::ordered_json& document, int status) {
  Response response;
  response.status = status;
  // An indent of -1 gives compact output, false leaves non-ASCII characters unescaped, and the
  // replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  response.body = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  response.set_header("Content-Type", "application/json");
  return response;
}

Response html_response(std::string html, int status) {
  Response response;
  response.status = status;
  response.body = std::move(html);
  response.set_header("Content-Type", "text/html; charset=utf-8");
  return response;
}

Response redirect(std::string_view location) {
  Response response;
  response.status = 302;
  // set_header throws for a location holding CR or LF; the body stays empty.
  response.set_header("Location", location);
  return response;
}

std::string content_disposition(Disposition disposition, std::string_view filename) {
  std::string fallback;
  std::string encoded;
  bool plain = true;
  // The first pass builds the ASCII fallback one UTF-8 sequence at a time; the second
  // percent-encodes every byte outside the listed set. For example, "Café.pdf" holds C3 A9, which
  // indexes kLatin1Fallback at 0xA9 & 0x3F = 41 ("e"), so attachment yields: attachment;
  // filename="Cafe.pdf"; filename*=UTF-8''Caf%C3%A9.pdf.
  for (size_t i = 0; i < filename.size();) {
    const auto c = static_cast<unsigned char>(filename[i]);
    size_t length = 1;
    if (c >= 0x80) {
      plain = false;
      length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      if (i + length > filename.size()) length = 1;
      const auto next = static_cast<unsigned char>(length == 2 ? filename[i + 1] : 0);
      if (c == 0xC3 && (next & 0xC0) == 0x80) {
        fallback += kLatin1Fallback[next & 0x3F];
      } else {
        fallback += '_';
      }
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      plain = false;
      fallback += '_';
    } else {
      fallback += static_cast<char>(c);
    }
    i += length;
  }
  for (char ch : filename) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos) {
      encoded += ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  std::string value = disposition == Disposition::kAttachment ? "attachment" : "inline";
  value += "; filename=\"" + fallback + "\"";
  if (!plain) value += "; filename*=UTF-8''" + encoded;
  return value;
}

Response bytes_response(std::string bytes, std::string_view content_type, Disposition disposition,
                        std::string_view filename) {
  Response response;
  response.body = std::move(bytes);
  response.set_header("Content-Type", content_type);
  // Without a file name, an inline reply carries no Content-Disposition and a download gets the
  // bare "attachment". The content type goes through set_header, so CR or LF in it throws.
  if (!filename.empty()) {
    response.set_header("Content-Disposition", content_disposition(disposition, filename));
  } else if (disposition == Disposition::kAttachment) {
    response.set_header("Content-Disposition", "attachment");
  }
  return response;
}

Response file_response(const std::filesystem::path& path, std::string_view content_type,
                       Disposition disposition, std::string_view filename) {
  std::error_code error;
  // The error_code overload does not throw: a missing path, a directory or a failed status check
  // all answer 404.
  if (!std::filesystem::is_regular_file(path, error)) return standard_reply(404);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot open file", path,
                                            std::make_error_code(std::errc::io_error));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read file", path,
                                            std::make_error_code(std::errc::io_error));
  }
  return bytes_response(std::move(bytes), content_type, disposition, filename);
}

Response standard_reply(int status) {
  // The page carries only the status's fixed title and text, never anything from the request.
  const std::string title = status_title(status);
  Response response = html_response(
      "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\"><title>" + title +
          "</title></head>\n<body style=\"font-family:sans-serif;margin:3rem\">\n<h1>" + title +
          "</h1>\n<p>" + status_text(status) +
          "</p>\n<p><a href=\"/\">Retour à "
          "l’accueil</a></p>\n</body>\n</html>\n",
      status);
  return response;
}

std::string content_type_for(const std::filesystem::path& path) {
  // Only the last extension counts, and ASCII case is folded: "Logo.PNG" gives image/png, while
  // "a.tar.gz" and a name without a dot give application/octet-stream.
  std::string extension = path.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "application/xml"},
  };
  const auto it = kTypes.find(extension);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace http
