#include "app/pdf/warm_up.h"

#include <nlohmann/json.hpp>

#include "app/pdf/lesson_pdf.h"

namespace velumo::pdf {
namespace {

using Json = nlohmann::ordered_json;

// The letters, figures and signs of French lessons, so that their glyphs are cached in every
// face and size of the sheet.
constexpr const char* kText =
    "Aujourd’hui, les élèves découvrent « l’œuvre » : où ? à 10 h 15 — 2e période… "
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
    "àâäçéèêëîïôöùûüÿæœ ÀÂÄÇÉÈÊËÎÏÔÖÙÛÜŸÆŒ «»‹›“”‘’ ( ) [ ] { } + − × ÷ = < > % & / * # @ € "
    "CHF ½ ¼ ¾ ° § ! ? ; : , . - – •";

Json sample_lesson() {
  Json activity = {{"title", kText},
                   {"duration", "15 min"},
                   {"procedure", kText},
                   {"resources", kText},
                   {"exercises", kText}};
  return {
      {"general",
       {{"title", kText},
        {"subject", kText},
        {"lesson_number", "1"},
        {"week_number", "12"},
        {"duration", "45 min"}}},
      {"launch", {{"previous_link", kText}, {"objective", kText}, {"task_announcement", kText}}},
      {"activities", Json::array({activity})},
      {"metacognition", Json::array({{{"category", kText}, {"content", kText}}})}};
}

}  // namespace

void warm_up() noexcept {
  try {
    static_cast<void>(lesson_pdf(sample_lesson()));
  } catch (...) {
    // Nothing to do: see the header.
  }
}

}  // namespace velumo::pdf
