// Lesson validation and the lesson rules on arbitrary documents, read both as a lesson file
// (YAML) and as a posted body (JSON). A document that validates must be written as a lesson
// file that reads back as a valid lesson and is written the same way again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/common/errors.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "lib/text/text.h"
#include "lib/yaml/yaml.h"

namespace {

using velumo::lessons::Lesson;
using velumo::lessons::LessonStore;

const LessonStore& store() {
  // The folder is never touched: validation and the rules only need the schema.
  static const auto* instance =
      new LessonStore("/nonexistent/velumo-fuzz-lessons",
                      std::string(VELUMO_SOURCE_DIR) + "/schema/lesson.schema.json");
  return *instance;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n---\n%s\n---\n", what, detail.c_str());
  std::abort();
}

std::string text_or_empty(const Lesson& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

void check(const Lesson& document) {
  // The rules take any value, validated or not.
  (void)LessonStore::_organization(document);
  (void)LessonStore::_subdomain(document);
  const Lesson* general = nullptr;
  if (document.is_object() && document.contains("general")) general = &document["general"];
  if (general != nullptr) {
    const auto [sequence, number] = LessonStore::_organization(*general);
    if (!text::is_valid_utf8(sequence) || !text::is_valid_utf8(number)) {
      fail("organization gave invalid UTF-8",
           document.dump(-1, ' ', false, Lesson::error_handler_t::replace));
    }
    (void)LessonStore::_subdomain(*general);
    if (general->is_object()) {
      const std::string title = text_or_empty(general->value("title", Lesson()));
      if (!velumo::lessons::is_valid_slug(velumo::lessons::slugify(title))) {
        fail("slugify gave an invalid slug", title);
      }
      (void)velumo::lessons::domain_for(text_or_empty(general->value("subject", Lesson())));
      (void)LessonStore::_number_key(text_or_empty(general->value("lesson_number", Lesson())));
    }
  }

  try {
    store().validate(document);
  } catch (const velumo::InvalidInput& error) {
    const std::string message = error.what();
    if (message.empty() || !text::is_valid_utf8(message)) fail("bad message", message);
    return;
  }

  const std::string file = LessonStore::dump(document);
  Lesson again;
  try {
    again = yaml::load(file);
  } catch (const yaml::SyntaxError&) {
    fail("a valid lesson was written as unreadable YAML", file);
  }
  try {
    store().validate(again);
  } catch (const velumo::InvalidInput& error) {
    fail("a valid lesson read back invalid", file + "\n---\n" + error.what());
  }
  if (LessonStore::dump(again) != file) fail("a lesson file changed on its way back", file);
}

struct TooDeep {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    check(yaml::load(bytes));
  } catch (const yaml::SyntaxError&) {
  }
  // Posted lessons arrive as JSON, nested no deeper than the request reader allows.
  try {
    const Lesson posted = Lesson::parse(
        bytes,
        [](int depth, Lesson::parse_event_t, Lesson&) {
          if (depth >= 256) throw TooDeep{};
          return true;
        },
        /*allow_exceptions=*/false);
    if (!posted.is_discarded()) check(posted);
  } catch (const TooDeep&) {
  }
  return 0;
}
