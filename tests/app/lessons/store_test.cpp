// Reading, validating, serialising and listing lesson files; what the lesson schema accepts.

#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/yaml/yaml.h"
#include "tests/app/lessons/store_fixture.h"

namespace velumo::lessons::testing {
namespace {

namespace fs = std::filesystem;

// Splits on line feeds with getline: a trailing line feed adds no empty last line, and an empty
// message gives no lines at all.
std::vector<std::string> lines_of(const std::string& message) {
  std::vector<std::string> lines;
  std::istringstream in(message);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields named by the validation message of `document` (empty when it is valid).
std::vector<std::string> error_fields(const LessonStore& store, const Lesson& document) {
  // Only InvalidInput is turned into field names; any other exception from validate escapes and
  // fails the calling test. Each line must read "field: description" with text after the colon. A
  // line without the separator fails an expectation, and the whole line is then taken as the
  // field.
  try {
    store.validate(document);
  } catch (const InvalidInput& e) {
    std::vector<std::string> fields;
    for (const std::string& line : lines_of(e.what())) {
      const auto colon = line.find(": ");
      EXPECT_NE(colon, std::string::npos) << line;
      EXPECT_GT(line.size(), colon + 2) << "no description: " << line;
      fields.push_back(line.substr(0, colon));
    }
    return fields;
  }
  return {};
}

// One schema case: a label for failure output, an edit applied to a copy of EMPTY_LESSON, and
// whether validation should pass.
struct SchemaCase {
  const char* name;
  std::function<void(Lesson&)> change;
  bool accepted;
};

// Accepted cases show what the schema allows: extra keys at any level, no metacognition, no
// version, a general section holding only a title, and planning fields as texts, numbers or empty.
// Rejected cases cover missing required sections, wrong types in general and launch, activities
// that are not a list of complete records, incomplete metacognition records, and a root that is
// not a mapping.
TEST_F(StoreTest, SchemaAcceptsLessonsAndRejectsMissingOrMistypedFields) {
  const std::vector<SchemaCase> cases = {
      {"blank lesson", [](Lesson&) {}, true},
      {"self-test lesson",
       [](Lesson& l) {
         auto& g = l["general"];
         g["title"] = "Essai autonome";
         g["sequence"] = "Essai";
         g["subject"] = "Français";
         g["lesson_number"] = "1";
         g["week_number"] = "1";
         g["level"] = "9H";
         g["planning_year"] = "2026";
       },
       true},
      {"planning fields as texts",
       [](Lesson& l) {
         auto& g = l["general"];
         g["planning_year"] = "2026-27";
         g["planning_day"] = "tuesday";
         g["planning_period"] = "2";
         g["planning_hidden"] = true;
       },
       true},
      {"planning fields empty",
       [](Lesson& l) {
         l["general"]["planning_year"] = "";
         l["general"]["planning_day"] = "";
         l["general"]["planning_period"] = "";
       },
       true},
      {"planning numbers",
       [](Lesson& l) {
         l["general"]["planning_year"] = 2026;
         l["general"]["planning_period"] = 3;
       },
       true},
      {"records",
       [](Lesson& l) {
         l["activities"].push_back({{"title", "Lecture"},
                                    {"duration", "10 min"},
                                    {"procedure", "Lire"},
                                    {"resources", ""},
                                    {"exercises", "p. 4"}});
         l["metacognition"].push_back({{"category", "Je sais"}, {"content", "lire"}});
       },
       true},
      {"extra fields anywhere",
       [](Lesson& l) {
         l["notes"] = "à la main";
         l["general"]["auteur"] = 3;
         l["summary"]["extra"] = true;
       },
       true},
      {"no metacognition", [](Lesson& l) { l.erase("metacognition"); }, true},
      {"no version", [](Lesson& l) { l.erase("version"); }, true},
      {"only title in general",
       [](Lesson& l) {
         l["general"] = Lesson{{"title", "Seul"}};
       },
       true},

      {"no general", [](Lesson& l) { l.erase("general"); }, false},
      {"general a list", [](Lesson& l) { l["general"] = Lesson::array(); }, false},
      {"no title", [](Lesson& l) { l["general"].erase("title"); }, false},
      {"title a number", [](Lesson& l) { l["general"]["title"] = 3; }, false},
      {"title null", [](Lesson& l) { l["general"]["title"] = nullptr; }, false},
      {"sequence a number", [](Lesson& l) { l["general"]["sequence"] = 1; }, false},
      {"lesson_number a number", [](Lesson& l) { l["general"]["lesson_number"] = 1; }, false},
      {"week_number a number", [](Lesson& l) { l["general"]["week_number"] = 1; }, false},
      {"subject null", [](Lesson& l) { l["general"]["subject"] = nullptr; }, false},
      {"subdomain a boolean", [](Lesson& l) { l["general"]["subdomain"] = false; }, false},
      {"planning_hidden a text", [](Lesson& l) { l["general"]["planning_hidden"] = "yes"; }, false},
      {"planning_year a list", [](Lesson& l) { l["general"]["planning_year"] = Lesson::array(); },
       false},
      {"no launch", [](Lesson& l) { l.erase("launch"); }, false},
      {"no objective", [](Lesson& l) { l["launch"].erase("objective"); }, false},
      {"task_announcement a number", [](Lesson& l) { l["launch"]["task_announcement"] = 2; },
       false},
      {"no activities", [](Lesson& l) { l.erase("activities"); }, false},
      {"activities a mapping", [](Lesson& l) { l["activities"] = Lesson::object(); }, false},
      {"activity without exercises",
       [](Lesson& l) {
         // An activity needs all five keys, so dropping exercises alone is enough to fail.
         l["activities"].push_back(
             {{"title", ""}, {"duration", ""}, {"procedure", ""}, {"resources", ""}});
       },
       false},
      {"activity a text", [](Lesson& l) { l["activities"].push_back("lire"); }, false},
      {"no summary", [](Lesson& l) { l.erase("summary"); }, false},
      {"no closing", [](Lesson& l) { l["summary"].erase("closing"); }, false},
      {"metacognition a text", [](Lesson& l) { l["metacognition"] = "rien"; }, false},
      {"record without content",
       [](Lesson& l) {
         // A metacognition record needs both category and content.
         l["metacognition"].push_back({{"category", "x"}});
       },
       false},
      {"category a number",
       [](Lesson& l) {
         l["metacognition"].push_back({{"category", 1}, {"content", ""}});
       },
       false},
      {"not a mapping", [](Lesson& l) { l = Lesson::array(); }, false},
      {"null", [](Lesson& l) { l = nullptr; }, false},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy, so no change reaches the next case. Only whether the field
    // list is empty is compared, not which fields it holds.
    Lesson document = EMPTY_LESSON;
    c.change(document);
    EXPECT_EQ(error_fields(*store_, document).empty(), c.accepted) << c.name;
  }
}

TEST_F(StoreTest, ValidationMessageListsFieldsSortedByLocation) {
  Lesson document = EMPTY_LESSON;
  document["general"].erase("title");
  document["general"]["sequence"] = 4;
  const Lesson activity = {
      {"title", ""}, {"duration", ""}, {"procedure", ""}, {"resources", ""}, {"exercises", ""}};
  // Eleven activities make index 10 exist, so numeric order (2 before 10) can be told apart from
  // text order, where "10" would come before "2".
  for (int i = 0; i < 11; ++i) document["activities"].push_back(activity);
  document["activities"][10]["title"] = true;
  document["activities"][2]["procedure"] = 5;
  document["activities"][1]["procedure"] = 5;
  // Removing launch is reported against the root as "document", which sorts first. The missing
  // title is reported as "general", which comes before its child "general.sequence".
  document.erase("launch");

  // Positions by value (2 before 10), a path before the paths it begins, keys by code point.
  EXPECT_EQ(
      error_fields(*store_, document),
      (std::vector<std::string>{"document", "activities.1.procedure", "activities.2.procedure",
                                "activities.10.title", "general", "general.sequence"}));
}

// Checks the exact shape of the message: one line per error, in location order, separated by a
// line feed, with nothing after the last line.
TEST_F(StoreTest, ValidationMessageOfTheTwoErrorExample) {
  Lesson document = EMPTY_LESSON;
  document["general"].erase("title");
  const Lesson activity = {
      {"title", ""}, {"duration", ""}, {"procedure", ""}, {"resources", ""}, {"exercises", ""}};
  document["activities"] = {activity, activity};
  document["activities"][1]["procedure"] = 7;
  try {
    store_->validate(document);
    FAIL() << "accepted";
  } catch (const InvalidInput& e) {
    const auto lines = lines_of(e.what());
    ASSERT_EQ(lines.size(), 2u) << e.what();
    EXPECT_TRUE(lines[0].starts_with("activities.1.procedure: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("general: ")) << lines[1];
    // The first line feed sits right after the first line, so only the separator lies between the
    // two entries.
    EXPECT_EQ(std::string(e.what()).find('\n'), lines[0].size());  // joined by one line feed
    EXPECT_FALSE(std::string(e.what()).ends_with("\n"));
  }
}

TEST_F(StoreTest, NonMappingDocumentsReportTheWholeDocument) {
  // Null, a number, a list and a text each fail at the root, and every line must name "document",
  // never a field path.
  for (const Lesson& document : {Lesson(nullptr), Lesson(42), Lesson::array(), Lesson("x")}) {
    const auto fields = error_fields(*store_, document);
    ASSERT_FALSE(fields.empty()) << document.dump();
    for (const auto& field : fields) EXPECT_EQ(field, "document") << document.dump();
  }
}

TEST_F(StoreTest, ConstructionFailsWithoutAUsableSchema) {
  // A missing schema file and a file that is not JSON both make the constructor throw
  // std::runtime_error.
  EXPECT_THROW(LessonStore(lessons_, root_ / "missing.json"), std::runtime_error);
  files::atomic_replace(root_ / "broken.json", "{ not json");
  EXPECT_THROW(LessonStore(lessons_, root_ / "broken.json"), std::runtime_error);
  // The lessons folder is neither needed nor created.
  LessonStore elsewhere(root_ / "nowhere", schema_path());
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  // Listing a folder that does not exist gives no rows rather than an error.
  EXPECT_TRUE(elsewhere.list().empty());
}

TEST_F(StoreTest, PathForChecksTheSlug) {
  // A valid slug maps to "<slug>.yaml" directly inside the lessons folder, with accented letters
  // kept.
  EXPECT_EQ(store_->path_for("dictée"), lessons_ / "dictée.yaml");
  // The rejected slugs are an empty one, one starting with a capital, one climbing out of the
  // folder, one with a slash, one starting with a dot, and one with a space. Each gives the same
  // French message.
  for (const char* bad : {"", "Notes", "../secret", "a/b", ".hidden", "leçon 1"}) {
    try {
      store_->path_for(bad);
      ADD_FAILURE() << bad;
    } catch (const InvalidInput& e) {
      EXPECT_STREQ(e.what(), "Nom de fichier invalide") << bad;
    }
  }
}

TEST_F(StoreTest, ReadGivesTheLessonAndTheRevisionOfItsBytes) {
  // A hand-written file with a comment and flow mappings; lesson_number is quoted so that it stays
  // the text "01".
  const std::string bytes =
      "# écrit à la main\n"
      "general: {title: Lecture, sequence: Lire, lesson_number: '01'}\n"
      "launch: {previous_link: '', objective: '', task_announcement: ''}\n"
      "activities: []\n"
      "summary: {key_learnings: '', challenges: '', strategies: '', closing: ''}\n";
  write("lecture.yaml", bytes);
  const auto [lesson, revision] = store_->read("lecture");
  // The revision is the SHA-256 of the file's exact bytes, comment included, written as 64 hex
  // digits, so any change of a byte gives a new revision.
  EXPECT_EQ(revision, crypto::sha256_hex(bytes));
  EXPECT_EQ(revision.size(), 64u);
  EXPECT_EQ(lesson["general"]["title"], "Lecture");
  // load gives the same document as read, without the revision.
  EXPECT_EQ(store_->load("lecture"), lesson);
}

TEST_F(StoreTest, ReadReportsEachKindOfFailure) {
  // Each file stands for one kind of failure: an empty file, two YAML documents, a syntax error, a
  // document missing sections, and a directory that carries the lesson extension.
  write("vide.yaml", "");
  write("deux.yaml", "general: {title: a}\n---\ngeneral: {title: b}\n");
  write("casse.yaml", "general: [unclosed\n");
  write("incomplet.yaml", "general: {title: Titre}\n");
  fs::create_directory(lessons_ / "dossier.yaml");

  EXPECT_THROW(store_->read("absente"), NotFound);
  EXPECT_THROW(store_->read("Notes"), InvalidInput);
  EXPECT_THROW(store_->read("deux"), UnreadableLesson);
  EXPECT_THROW(store_->read("casse"), UnreadableLesson);
  EXPECT_THROW(store_->load("casse"), UnreadableLesson);
  // The YAML reader's own French message, with its position, and nothing of its type.
  for (const char* slug : {"deux", "casse"}) {
    std::string expected;
    try {
      yaml::load(files::read_file(lessons_ / (std::string(slug) + ".yaml")));
    } catch (const yaml::SyntaxError& e) {
      expected = e.what();
    }
    try {
      store_->read(slug);
      ADD_FAILURE() << slug;
    } catch (const yaml::SyntaxError&) {
      ADD_FAILURE() << slug << ": the reader's error left the store";
    } catch (const UnreadableLesson& e) {
      EXPECT_FALSE(expected.empty()) << slug;
      EXPECT_EQ(e.what(), expected) << slug;
      EXPECT_TRUE(std::string(e.what()).starts_with("YAML illisible")) << e.what();
    }
  }
  // A directory named like a lesson fails while its bytes are read, and comes out as
  // std::system_error rather than a lesson error.
  EXPECT_THROW(store_->read("dossier"), std::system_error);
  try {
    store_->read("vide");  // null, which the schema rejects
    ADD_FAILURE();
  } catch (const InvalidInput& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("document: ")) << e.what();
  }
  // Unquoted, 01 is a YAML 1.1 number: a hand-written file needs quotes around it.
  write("octal.yaml",
        "general: {title: T, lesson_number: 01}\n"
        "launch: {previous_link: '', objective: '', task_announcement: ''}\n"
        "activities: []\n"
        "summary: {key_learnings: '', challenges: '', strategies: '', closing: ''}\n");
  try {
    store_->read("octal");
    ADD_FAILURE();
  } catch (const InvalidInput& e) {
    // The schema wants a text there, so the number read from the unquoted 01 is reported under
    // general.lesson_number.
    EXPECT_TRUE(std::string(e.what()).starts_with("general.lesson_number: ")) << e.what();
  }
  try {
    // A file with only a general section lacks the required launch, activities and summary, which
    // are reported against the root as "document".
    store_->read("incomplet");
    ADD_FAILURE();
  } catch (const InvalidInput& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("document: ")) << e.what();
  }
  try {
    // NotFound carries the missing slug as its message.
    store_->read("absente");
  } catch (const NotFound& e) {
    EXPECT_STREQ(e.what(), "absente");
  }
}

TEST_F(StoreTest, DumpedLessonsReadBackAsTheSameDocument) {
  // Member order as given (not sorted), texts that look like other types kept as texts.
  Lesson document = Lesson::parse(R"({
    "summary": {"closing": "null", "strategies": "~", "challenges": "", "key_learnings": "oui"},
    "general": {"title": "Les «fractions» — 🙂", "lesson_number": "01", "week_number": "8",
                "sequence": "yes", "subject": "2026-08-24", "planning_year": "2026",
                "planning_period": 2, "planning_hidden": false, "level": "1.5",
                "duration": "0x1F", "subdomain": "on"},
    "version": 1,
    "launch": {"task_announcement": "ligne 1\nligne 2\n", "objective": " espace ",
               "previous_link": "#pas un commentaire"},
    "activities": [{"title": "true", "duration": "45:00", "procedure": "- a\n- b",
                    "resources": ".inf", "exercises": "p. 4: a"}],
    "metacognition": []
  })");
  // dump must write non-ASCII characters as UTF-8 rather than as \U escapes, so the emoji appears
  // as it is.
  const std::string bytes = LessonStore::dump(document);
  EXPECT_EQ(bytes.find("\\U"), std::string::npos) << "non-ASCII escaped";
  EXPECT_NE(bytes.find("🙂"), std::string::npos);
  write("essai.yaml", bytes);
  // Reading back through the store also validates, so the dumped form must pass the schema as well
  // as match.
  const auto [lesson, revision] = store_->read("essai");
  EXPECT_EQ(lesson, document);  // ordered comparison: types, values and member order
  // Quoting must keep "01" a text; unquoted, it would read back as a number.
  EXPECT_TRUE(lesson["general"]["lesson_number"].is_string());
  EXPECT_EQ(lesson["general"]["lesson_number"], "01");
}

// Values that a save could not write back as they were read: the file is refused like one that
// fails the schema (listed invalid, not opened, never saved over), the message naming the
// field and the fix. Their faithful neighbours read and save back unchanged.
TEST_F(StoreTest, ValuesWithoutFaithfulFormAreRefusedWithTheFieldAndTheFix) {
  // Every case shares this valid base. Its activity carries an extra numeric note that the schema
  // allows, so only the appended top-level line decides the verdict.
  const std::string base =
      "general: {title: T}\n"
      "launch: {previous_link: '', objective: '', task_announcement: ''}\n"
      "activities: [{title: a, duration: '', procedure: '', resources: '', exercises: '', "
      "note: 1}]\n"
      "summary: {key_learnings: '', challenges: '', strategies: '', closing: ''}\n";
  struct Case {
    const char* extra;  // appended to `base`
    const char* line;   // the expected message line ("" when the file is valid)
  };
  // 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly: it and its negative
  // are kept, while one more in magnitude is refused. 1.0e+400 overflows a double and is reported
  // as .inf. 1.7976931348623157e+308, the largest finite double, is kept.
  const std::vector<Case> cases = {
      {"date: 2026-01-05\n",
       "date: la date 2026-01-05 ne peut pas être conservée telle quelle ; écrivez-la entre "
       "guillemets (\"2026-01-05\")"},
      {"date: 2026-01-05 14:30:00\n", "date: la date 2026-01-05 14:30:00 ne peut"},
      {"date: 2026-01-05T14:30:00Z\n", "date: la date 2026-01-05T14:30:00Z ne peut"},
      {"date: !!timestamp 2026-1-5\n", "date: la date 2026-1-5 ne peut"},
      {"jours: [lundi, 2026-01-05]\n", "jours.1: la date 2026-01-05 ne peut"},
      {"ratio: .inf\n",
       "ratio: la valeur infinie .inf ne peut pas être conservée telle quelle ; écrivez-la entre "
       "guillemets (\".inf\") ou remplacez-la par un nombre"},
      {"ratio: -.inf\n", "ratio: la valeur infinie -.inf ne peut"},
      {"ratio: .NaN\n", "ratio: la valeur .nan (pas un nombre) ne peut"},
      {"ratio: .nan\n", "ratio: la valeur .nan (pas un nombre) ne peut"},
      {"ratio: 1.0e+400\n", "ratio: la valeur infinie .inf ne peut"},
      {"version: 9007199254740992\n",
       "version: le nombre entier 9007199254740992 est trop grand pour être conservé exactement "
       "(au plus 9007199254740991 en valeur absolue) ; écrivez-le entre guillemets "
       "(\"9007199254740992\")"},
      {"grand: -9007199254740992\n", "grand: le nombre entier -9007199254740992 est trop grand"},
      {"grand: 18446744073709551615\n", "grand: le nombre entier 18446744073709551615 est"},
      // Faithful: kept exactly.
      {"date: '2026-01-05'\n", ""},
      {"grand: 9007199254740991\n", ""},
      {"grand: -9007199254740991\n", ""},
      {"ratio: 1.5\n", ""},
      {"ratio: -0.0\n", ""},
      {"ratio: 1.7976931348623157e+308\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string bytes = base + c.extra;
    write("essai.yaml", bytes);
    // The listing is checked first: an unfaithful file must show as an invalid row, never be
    // hidden.
    const std::vector<LessonSummary> rows = store_->list();
    ASSERT_EQ(rows.size(), 1u);
    // An empty expected line marks a faithful case. The file reads, and dumping what was read
    // loads back to the same data as the original bytes, so a save would change nothing of
    // meaning.
    if (*c.line == 0) {
      EXPECT_TRUE(rows[0].valid);
      const auto [lesson, revision] = store_->read("essai");
      const std::string saved = LessonStore::dump(lesson);
      EXPECT_EQ(yaml::load(saved), yaml::load(bytes));
      continue;
    }
    EXPECT_FALSE(rows[0].valid);
    // read_general refuses the file too, so the general section is never served from a file that
    // read cannot open.
    EXPECT_THROW(store_->read_general("essai"), InvalidInput);
    try {
      store_->read("essai");
      ADD_FAILURE() << "read";
    } catch (const InvalidInput& e) {
      const std::string message = e.what();
      // The message has a single line because the rest of the document is valid, so only the
      // unfaithful value's line appears.
      EXPECT_TRUE(message.starts_with(c.line)) << message;
      EXPECT_EQ(lines_of(message).size(), 1u) << message;
    }
    // The document as read cannot be saved: neither over the file nor as a new one.
    const Lesson as_read = yaml::load(bytes);
    // Both saves throw InvalidInput: saving over the file with its current revision, and saving as
    // a new lesson. Afterwards the file keeps its exact bytes, and no other entry appears in the
    // folder, temporary or new.
    EXPECT_THROW(store_->save(as_read, "essai", crypto::sha256_hex(bytes), archives_),
                 InvalidInput);
    EXPECT_THROW(store_->save(as_read, std::nullopt, std::nullopt, std::nullopt), InvalidInput);
    EXPECT_EQ(bytes_of("essai"), bytes);
    EXPECT_EQ(lesson_entries(), std::vector<std::string>{"essai.yaml"});
  }
}

// A value of the wrong type that also has no faithful form gets both lines.
TEST_F(StoreTest, UnfaithfulValuesJoinTheSchemaErrorsByLocation) {
  // A title holding a date fails twice: once for the schema as a non-text, once as a value without
  // a faithful form. The infinite version likewise gives two lines. 2^60 in an extra field passes
  // the schema but exceeds 2^53 − 1, so it gives only the unfaithful line. The lines sort by
  // location, and duplicates are kept.
  Lesson document = EMPTY_LESSON;
  document["general"]["title"] = yaml::load("2026-01-05");
  document["version"] = std::numeric_limits<double>::infinity();
  document["activities"] = {{{"title", ""},
                             {"duration", ""},
                             {"procedure", ""},
                             {"resources", ""},
                             {"exercises", ""},
                             {"x", std::uint64_t{1} << 60}}};
  EXPECT_EQ(error_fields(*store_, document),
            (std::vector<std::string>{"activities.0.x", "general.title", "general.title", "version",
                                      "version"}));
}

// add writes a lesson built by the support lesson helper from the given general fields and dumped
// as the store writes it; slugs gives the order that list produces.
class ListTest : public StoreTest {
 protected:
  void add(const std::string& slug, const Lesson& general) {
    write(slug + ".yaml", LessonStore::dump(lesson(general)));
  }
  std::vector<std::string> slugs() const {
    std::vector<std::string> result;
    for (const auto& row : store_->list()) result.push_back(row.slug);
    return result;
  }
};

// Three states: an empty folder, no folder, and a regular file where the folder should be. None of
// them is an error.
TEST_F(ListTest, MissingOrEmptyFolderListsNothing) {
  EXPECT_TRUE(store_->list().empty());
  fs::remove(lessons_);
  EXPECT_TRUE(store_->list().empty());
  files::atomic_replace(lessons_, "un fichier");
  EXPECT_TRUE(store_->list().empty());
}

TEST_F(ListTest, ValidRowsCarryTheRulesResults) {
  // a has no sequence field; the "S2 · L3" start of its title gives the sequence "Séquence 2" and
  // the number "3".
  add("a", {{"title", "S2 · L3 Les fractions"}, {"subject", "Mathématiques"}});
  add("b", {{"title", ""}, {"sequence", " Parcours lecture "}, {"subject", "Français"}});
  const auto rows = store_->list();
  ASSERT_EQ(rows.size(), 2u);

  const LessonSummary& b = rows[0];  // "parcours lecture" sorts before "séquence 2"
  EXPECT_EQ(b.slug, "b");
  EXPECT_EQ(b.title, "b");  // empty title: the slug
  // The sequence is listed without the spaces around it.
  EXPECT_EQ(b.sequence, "Parcours lecture");
  EXPECT_EQ(b.lesson_number, "");
  EXPECT_EQ(b.subject, "Français");
  EXPECT_EQ(b.subdomain, "Module");  // the raw sequence begins with a space
  EXPECT_TRUE(b.valid);

  const LessonSummary& a = rows[1];
  EXPECT_EQ(a.title, "S2 · L3 Les fractions");
  EXPECT_EQ(a.sequence, "Séquence 2");
  EXPECT_EQ(a.lesson_number, "3");
  EXPECT_EQ(a.subject, "Mathématiques");
  EXPECT_EQ(a.subdomain, "Non classé");
}

TEST_F(ListTest, EmptySubjectListsAsOtherSubjects) {
  // a keeps whatever subject the helper gives when none is passed, while b has the subject key
  // removed. Both list under "Autres disciplines".
  add("a", {{"title", "A"}});
  Lesson without = lesson({{"title", "B"}});
  without["general"].erase("subject");
  write("b.yaml", LessonStore::dump(without));
  for (const auto& row : store_->list()) EXPECT_EQ(row.subject, "Autres disciplines") << row.slug;
}

// Sequences compare case-folded, by code point: "algèbre" < "bases" < "sans séquence" < "zoo" <
// "écriture", because é (U+00E9) lies above every ASCII letter. A lesson without a sequence lists
// as "Sans séquence" and sorts by that name.
TEST_F(ListTest, SequencesSortCaseFoldedByCodePoint) {
  add("z1", {{"title", "Zèbre"}, {"sequence", "Zoo"}});
  add("e1", {{"title", "E"}, {"sequence", "Écriture"}});
  add("s1", {{"title", "Seule"}});
  add("b1", {{"title", "B"}, {"sequence", "Bases"}});
  add("a1", {{"title", "A"}, {"sequence", "algèbre"}});
  std::vector<std::string> sequences;
  for (const auto& row : store_->list()) sequences.push_back(row.sequence);
  EXPECT_EQ(sequences,
            (std::vector<std::string>{"algèbre", "Bases", "Sans séquence", "Zoo", "Écriture"}));
}

// The leading number of lesson_number is compared as a number, so "02", "2" and "2/5" all count as
// 2, and 9 comes before 10, where a text comparison would reverse them.
TEST_F(ListTest, WithinASequenceNumbersThenTitlesThenFileNames) {
  add("n10", {{"title", "Dix"}, {"sequence", "S"}, {"lesson_number", "10"}});
  add("n9", {{"title", "Neuf"}, {"sequence", "S"}, {"lesson_number", "9"}});
  add("n25", {{"title", "Deux"}, {"sequence", "S"}, {"lesson_number", "2/5"}});
  add("none", {{"title", "Sans"}, {"sequence", "S"}});
  add("x2", {{"title", "beta"}, {"sequence", "S"}, {"lesson_number", "02"}});
  add("x1", {{"title", "Beta"}, {"sequence", "S"}, {"lesson_number", "2"}});
  add("w2", {{"title", "Alpha"}, {"sequence", "S"}, {"lesson_number", "2"}});
  // Keys: Alpha (2), then Beta/beta (2, equal folded titles: by file name x1, x2), Deux (2),
  // Neuf (9), Dix (10), then the empty number.
  EXPECT_EQ(slugs(), (std::vector<std::string>{"w2", "x1", "x2", "n25", "n9", "n10", "none"}));
}

TEST_F(ListTest, SansSequenceFieldGroupsWithLessonsWithoutSequence) {
  // Writing "Sans séquence" explicitly puts a lesson in the same group as one with no sequence.
  // "Sans séquences" is a group of its own, sorting just after because the shorter text is its
  // prefix.
  add("a", {{"title", "A"}, {"sequence", "Sans séquence"}});
  add("b", {{"title", "B"}});
  add("c", {{"title", "C"}, {"sequence", "Sans séquences"}});
  const auto rows = store_->list();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].sequence, "Sans séquence");
  EXPECT_EQ(rows[1].sequence, "Sans séquence");
  EXPECT_EQ(rows[2].sequence, "Sans séquences");
}

TEST_F(ListTest, EntriesThatAreNotLessonsListAsInvalidRows) {
  const std::string good = LessonStore::dump(lesson({{"title", "Bonne"}}));
  write("bonne.yaml", good);
  write("Notes.yaml", good);
  write("Leçon 1.yaml", good);
  write("._x.yaml", good);
  write("vide.yaml", "");
  write("deux.yaml", good + "---\n" + good);
  write("casse.yaml", "general: {title: [\n");
  write("incomplete.yaml", "general: {title: x}\n");
  // The file name contains a byte that is not valid UTF-8; its row is listed under the slug shown
  // in the expected list below.
  write(
      "bad\xFF"
      "name.yaml",
      good);
  fs::create_directory(lessons_ / "dossier.yaml");
  write("x.YAML", good);     // not listed: the extension is matched with case
  write("notes.txt", good);  // not listed
  // Only names ending exactly in ".yaml" count, so the backup copy is skipped.
  write("bonne.yaml.bak", good);
  fs::create_directory(lessons_ / "sous");
  files::atomic_replace(lessons_ / "sous" / "cachee.yaml", good);  // sub-folders not searched

  const auto rows = store_->list();
  std::vector<std::string> invalid;
  // The valid lesson is set aside. Every other row, whatever made it invalid, must carry the same
  // placeholder fields.
  for (const auto& row : rows) {
    if (row.slug == "bonne") {
      EXPECT_TRUE(row.valid);
      continue;
    }
    invalid.push_back(row.slug);
    EXPECT_FALSE(row.valid) << row.slug;
    EXPECT_EQ(row.title, row.slug + " (fichier invalide)");
    EXPECT_EQ(row.sequence, "Sans séquence");
    EXPECT_EQ(row.lesson_number, "");
    EXPECT_FALSE(row.subject.has_value()) << row.slug;
    EXPECT_FALSE(row.subdomain.has_value()) << row.slug;
  }
  // All under "Sans séquence" without numbers: ordered by folded title, i.e. by name here.
  EXPECT_EQ(invalid,
            (std::vector<std::string>{"._x", "bad\xEF\xBF\xBDname", "casse", "deux", "dossier",
                                      "incomplete", "Leçon 1", "Notes", "vide"}));
  // One valid row besides the nine invalid ones, so none of the skipped entries was listed.
  EXPECT_EQ(rows.size(), invalid.size() + 1);
}

TEST_F(ListTest, DecomposedNamesListReadAndSaveAsTheirComposedForm) {
  // The name is written in decomposed form, as the test's name says, not in the composed form the
  // slug below uses.
  const std::string decomposed =
      "e\xCC\x81"
      "criture.yaml";
  write(decomposed, LessonStore::dump(lesson({{"title", "Écriture"}})));
  const auto rows = store_->list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].valid);
  // The listing gives the composed slug, and read reaches the decomposed file through it, with the
  // revision the listing gave.
  EXPECT_EQ(rows[0].slug, "écriture");
  const auto [read, revision] = store_->read("écriture");
  EXPECT_EQ(read["general"]["title"], "Écriture");
  EXPECT_EQ(revision, rows[0].revision);
  // The file keeps its name: a second file under the composed name would be a second lesson.
  Lesson changed = read;
  changed["general"]["level"] = "7P";
  // Saving with the listed revision writes to the decomposed name rather than creating a file
  // under the composed name.
  store_->save(changed, "écriture", revision, archives_);
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{decomposed}));
  // A new lesson of the same title does not take the same name either.
  EXPECT_EQ(store_->save(read, std::nullopt, std::nullopt, archives_).first, "écriture-2");
}

TEST_F(ListTest, ConflictCopiesAndSyncClientFilesAreNoRows) {
  // Files whose names match a sync client's conflict-copy pattern go to listing.copies, with the
  // slug they copy and the client, not to rows. The lock file appears in neither.
  add("chant", {{"title", "Chant"}});
  add("chant-noel", {{"title", "Chant de Noël"}});
  const std::vector<std::string> copies = {
      "chant.sync-conflict-20261217-101500-ABCDEF1.yaml",
      "chant (conflicted copy 2026-12-17 101500).yaml", "chant-noel-MacBook Pro de Charlyne.yaml",
      "fini 2.yaml",  // its lesson is gone: still a copy, of "fini"
  };
  for (const auto& name : copies) write(name, LessonStore::dump(lesson({{"title", name}})));
  write(".~lock.chant.yaml", "");
  write("Notes-Classe.yaml", "pas une fiche");  // no slug starts it: an unreadable file
  const Listing listing = store_->listing();
  std::vector<std::string> rows;
  for (const auto& row : listing.rows) rows.push_back(row.slug);
  EXPECT_EQ(rows, (std::vector<std::string>{"chant", "chant-noel", "Notes-Classe"}));
  std::vector<std::string> found;
  for (const auto& copy : listing.copies) {
    found.push_back(copy.file + " → " + copy.slug + " · " +
                    std::string(sync_client_name(copy.client)));
  }
  // Copies are in file-name order by code point: space (U+0020) before "-" before ".", so "chant
  // (" comes before "chant-noel", then "chant.sync".
  EXPECT_EQ(found, (std::vector<std::string>{
                       "chant (conflicted copy 2026-12-17 101500).yaml → chant · Nextcloud",
                       "chant-noel-MacBook Pro de Charlyne.yaml → chant-noel · OneDrive",
                       "chant.sync-conflict-20261217-101500-ABCDEF1.yaml → chant · Syncthing",
                       "fini 2.yaml → fini · iCloud",
                   }));
  // list gives the same three rows as listing().rows.
  EXPECT_EQ(store_->list().size(), 3u);
}

TEST_F(ListTest, LargeFolderListsEveryRowOnce) {
  // Enough files for the listing to be shared between threads.
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) {
    // File names run against the numbers, so that only the rows' keys can give the order.
    std::ofstream out(lessons_ / ("l" + std::to_string(kCount - i) + ".yaml"), std::ios::binary);
    // i % 50 == 7 picks i = 7, 57, 107, 157, 207 and 257, written as l293, l243, l193, l143, l93
    // and l43, each with a syntax error.
    if (i % 50 == 7) {
      out << "general: [\n";
    } else {
      out << LessonStore::dump(lesson(
          {{"title", "Leçon"}, {"sequence", "Bases"}, {"lesson_number", std::to_string(i)}}));
    }
  }
  const auto rows = store_->list();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCount));
  int expected = 0;
  std::vector<std::string> invalid;
  // Valid rows must come by lesson number from 0 to 299, skipping the six broken ones. Since the
  // names run against the numbers, ordering by name or by directory order would fail here.
  for (const auto& row : rows) {
    if (!row.valid) {
      invalid.push_back(row.slug);
      continue;
    }
    if (expected % 50 == 7) ++expected;
    EXPECT_EQ(row.lesson_number, std::to_string(expected));
    EXPECT_EQ(row.slug, "l" + std::to_string(kCount - expected));
    ++expected;
  }
  // expected reaches 300 only if every valid number appeared once, in order.
  EXPECT_EQ(expected, kCount);
  // "Bases" sorts before "Sans séquence": the invalid rows come last, by name.
  EXPECT_EQ(invalid, (std::vector<std::string>{"l143", "l193", "l243", "l293", "l43", "l93"}));
  EXPECT_FALSE(rows.back().valid);
}

// One store reads a folder several times in a request; what it remembers of earlier reads must
// never hide a file changed in between, whatever the change does to the file's verdict.
TEST_F(ListTest, RereadingAfterAChangeGivesTheNewContent) {
  // The title is swapped for another of five letters, so the file keeps its length and only its
  // content differs.
  const std::string first = LessonStore::dump(lesson({{"title", "Avant"}, {"sequence", "Bases"}}));
  std::string same_size = first;
  same_size.replace(same_size.find("Avant"), 5, "Apres");
  const struct {
    const char* what;
    std::string bytes;
    std::string title;  // of the row listed; empty: an invalid row
    bool syntax_error;
  } changes[] = {
      {"same size", same_size, "Apres", false},
      {"schema failure", "version: 1\ngeneral:\n  title: 3\n", "", false},
      {"syntax error", "general: [\n", "", true},
      {"valid again", first, "Avant", false},
  };
  write("fiche.yaml", first);
  ASSERT_EQ(store_->list().at(0).title, "Avant");
  EXPECT_EQ(store_->read_general("fiche")["title"], "Avant");
  // After each change, a fresh list and read_general on the same store must show the new bytes. A
  // syntax error throws UnreadableLesson, a schema failure throws InvalidInput, and valid content
  // gives the general section that read gives.
  for (const auto& change : changes) {
    write("fiche.yaml", change.bytes);
    const auto rows = store_->list();
    ASSERT_EQ(rows.size(), 1u) << change.what;
    if (change.title.empty()) {
      EXPECT_FALSE(rows[0].valid) << change.what;
      if (change.syntax_error) {
        EXPECT_THROW(store_->read_general("fiche"), UnreadableLesson);
      } else {
        EXPECT_THROW(store_->read_general("fiche"), InvalidInput);
      }
    } else {
      EXPECT_EQ(rows[0].title, change.title) << change.what;
      EXPECT_EQ(store_->read_general("fiche"), store_->read("fiche").first["general"])
          << change.what;
    }
  }
}

TEST_F(ListTest, ReadGeneralFailsLikeRead) {
  write("casse.yaml", "general: [\n");
  EXPECT_THROW(store_->read_general("casse"), UnreadableLesson);
  EXPECT_THROW(store_->read_general("casse"), UnreadableLesson);  // the second time too
  EXPECT_THROW(store_->read_general("absente"), NotFound);
  // An invalid slug fails as InvalidInput, not NotFound, even though no such file exists.
  EXPECT_THROW(store_->read_general("Pas valide"), InvalidInput);
}

// Every request builds its own store; what one store parsed, the next one finds in the memo
// that all share, but never in place of bytes that changed.
class MemoTest : public ListTest {
 protected:
  // The memo is shared by all stores, so this count runs across stores and tests; the checks use
  // differences from a value taken inside the test.
  static std::size_t parses() { return parse_memo_stats().parses; }
  // Returns the validation message, or "(valide)" when read_general succeeds; any other exception
  // passes through.
  std::string message_of(const LessonStore& store, const std::string& slug) const {
    try {
      store.read_general(slug);
    } catch (const InvalidInput& e) {
      return e.what();
    }
    return "(valide)";
  }
};

TEST_F(MemoTest, EachRequestSeesTheBytesOnDiskAndParsesEachContentOnce) {
  const std::string before = LessonStore::dump(lesson({{"title", "Avant"}}));
  const std::string after = LessonStore::dump(lesson({{"title", "Après"}}));
  const std::string invalid = "version: 1\ngeneral:\n  title: 3\n  sequence: []\n";
  // Each call builds a new store, standing for a separate request, so only the shared memo can
  // spare it a parse.
  const auto title_listed = [&] { return LessonStore(lessons_, schema_path()).list().at(0).title; };

  write("fiche.yaml", before);
  EXPECT_EQ(title_listed(), "Avant");
  const std::size_t first = parses();
  EXPECT_EQ(title_listed(), "Avant");
  EXPECT_EQ(parses(), first);  // the same bytes: nothing parsed again

  write("fiche.yaml", after);
  EXPECT_EQ(title_listed(), "Après");
  // The file goes back to bytes parsed earlier, and the memo answers for them, so the two writes
  // add one parse between them.
  write("fiche.yaml", before);
  EXPECT_EQ(title_listed(), "Avant");
  EXPECT_EQ(parses(), first + 1);  // only the new content was parsed

  // An invalid content stays invalid, with the same message, from the memo as from the parse.
  write("fiche.yaml", invalid);
  // The first store parses the invalid bytes; the fixture's store and the third store get the same
  // verdict from the memo, so the count grows by one only.
  const std::string message = message_of(LessonStore(lessons_, schema_path()), "fiche");
  EXPECT_NE(message, "(valide)");
  EXPECT_EQ(message, message_of(*store_, "fiche"));
  EXPECT_FALSE(LessonStore(lessons_, schema_path()).list().at(0).valid);
  EXPECT_EQ(parses(), first + 2);
  write("fiche.yaml", "general: [ mémo\n");  // bytes no other test parses
  EXPECT_THROW(LessonStore(lessons_, schema_path()).read_general("fiche"), UnreadableLesson);
  // The second store gets the same failure without parsing again: failures are kept too, as the
  // final count of first + 3 shows.
  EXPECT_THROW(LessonStore(lessons_, schema_path()).read_general("fiche"), UnreadableLesson);
  EXPECT_EQ(parses(), first + 3);
}

TEST_F(MemoTest, StaysWithinItsBoundWithManyContents) {
  const ParseMemoStats start = parse_memo_stats();
  // 64 KiB cannot hold all 400 parsed lessons, so the memo must drop some while keeping more than
  // ten.
  set_parse_memo_bound(64 * 1024);
  for (int i = 0; i < 400; ++i) {
    add("l" + std::to_string(i), {{"title", "Leçon " + std::to_string(i)}, {"sequence", "S"}});
  }
  // In the second round the memo is already partly filled, and every title must still come out
  // right, with dropped contents parsed again.
  for (int round = 0; round < 2; ++round) {
    const auto rows = store_->list();
    ASSERT_EQ(rows.size(), 400u);
    for (const auto& row : rows) EXPECT_EQ(row.title, "Leçon " + row.slug.substr(1));
    const ParseMemoStats now = parse_memo_stats();
    EXPECT_LE(now.bytes, 64u * 1024);
    EXPECT_GT(now.entries, 10u);
    EXPECT_LT(now.entries, 400u);
  }
  // A bound of zero empties the memo and keeps nothing afterwards, yet list still answers by
  // parsing every file.
  set_parse_memo_bound(0);
  EXPECT_EQ(parse_memo_stats().entries, 0u);
  EXPECT_EQ(parse_memo_stats().bytes, 0u);
  EXPECT_EQ(store_->list().size(), 400u);  // nothing kept, everything still answered
  // Restoring the starting bound keeps this test's setting from reaching later tests, since all
  // stores share the memo.
  set_parse_memo_bound(start.bound);
}

// A value derived from each lesson's whole document, as a search derives its text: made
// once per content, kept beside the general section and counted against the bound.
class Derived final : public LessonDerivative {
 public:
  // Holds the title of the first activity, which the derivation below takes from the whole
  // document.
  explicit Derived(std::string title) : title_(std::move(title)) {}
  // Reports a fixed 100000 bytes, large enough for the memo's accounting of it to be tested
  // against a bound.
  std::size_t heap_bytes() const override { return 100000; }
  const std::string& title() const { return title_; }

 private:
  std::string title_;
};

TEST_F(MemoTest, KeepsWhatADerivationMakesOncePerContentWithinTheBound) {
  int calls = 0;
  // The derivation counts its calls and throws for a document without activities; the memo keeps
  // what it returns, once per content.
  const Derivation derivation{
      "test-activity-title", [&calls](const Lesson& document) {
        ++calls;
        const Lesson& activities = document.at("activities");
        if (activities.empty()) throw std::runtime_error("no activity");
        return std::make_shared<const Derived>(activities.at(0).at("title").get<std::string>());
      }};
  Lesson with_activity = lesson({{"title", "Avec"}});
  with_activity["activities"] = {{{"title", "Lancer les dés"},
                                  {"duration", ""},
                                  {"procedure", ""},
                                  {"resources", ""},
                                  {"exercises", ""}}};
  write("avec.yaml", LessonStore::dump(with_activity));
  write("sans.yaml", LessonStore::dump(lesson({{"title", "Sans"}})));
  write("casse.yaml", "general: [ dérivé\n");

  const ParseMemoStats before = parse_memo_stats();
  for (int round = 0; round < 2; ++round) {
    // Rows sort as avec, casse, sans: all three are under "Sans séquence" without a number, and
    // the invalid row's title begins with "casse".
    const auto rows = LessonStore(lessons_, schema_path()).list(&derivation);
    ASSERT_EQ(rows.size(), 3u);
    const auto* derived = dynamic_cast<const Derived*>(rows.at(0).derived.get());
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->title(), "Lancer les dés");
    // A derivation that fails leaves the row as it lists; a file that does not read has none.
    EXPECT_EQ(rows.at(2).slug, "sans");
    EXPECT_TRUE(rows.at(2).valid);
    EXPECT_EQ(rows.at(2).derived, nullptr);
    EXPECT_FALSE(rows.at(1).valid);
    EXPECT_EQ(rows.at(1).derived, nullptr);
  }
  EXPECT_EQ(calls, 3);  // "avec" once, "sans" once then on each round (nothing was kept)
  // The kept value's reported 100000 bytes count toward the memo's bytes.
  EXPECT_GE(parse_memo_stats().bytes, before.bytes + 100000);
  EXPECT_EQ(store_->list().at(0).derived, nullptr);  // nothing derived unless asked

  // A bound below what the value takes keeps none of it, and the listing still answers.
  set_parse_memo_bound(50000);
  const auto rows = store_->list(&derivation);
  // Even when it cannot be kept, the derived value still reaches the row.
  EXPECT_NE(rows.at(0).derived, nullptr);
  EXPECT_LE(parse_memo_stats().bytes, 50000u);
  set_parse_memo_bound(before.bound);
}

// The bound is on the memory that the memo really takes, as the C library counts it: a folder
// of large general sections, small ones and invalid files never makes it hold more.
// A sanitizer replaces the C library's allocator, whose heap this test measures: gcc says so by
// its own macros, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELUMO_ALLOCATOR_REPLACED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELUMO_ALLOCATOR_REPLACED 1
#endif

TEST_F(MemoTest, ItsBoundIsOnTheMemoryItReallyHolds) {
#if defined(VELUMO_ALLOCATOR_REPLACED) || !defined(__GLIBC__)
  // mallinfo2 is a glibc call, and its counts do not reflect an allocator put in place by a
  // sanitizer.
  GTEST_SKIP() << "the C library's own heap is measured";
#endif
  const ParseMemoStats start = parse_memo_stats();
  // 30 general sections of about 40 KiB each, some 1.2 MiB together, then 300 small ones and 10
  // files that fail the schema.
  for (int i = 0; i < 30; ++i) {
    add("grande-" + std::to_string(i),
        {{"title", std::string(40 * 1024, 'a' + i % 26)}, {"sequence", "Grandes"}});
  }
  for (int i = 0; i < 300; ++i) {
    add("petite-" + std::to_string(i), {{"title", "Leçon " + std::to_string(i)},
                                        {"sequence", "Petites"},
                                        {"lesson_number", std::to_string(i)}});
  }
  for (int i = 0; i < 10; ++i) {
    write("invalide-" + std::to_string(i) + ".yaml",
          "version: 1\ngeneral:\n  title: " + std::to_string(i) + "\n  sequence: []\n");
  }
  // uordblks is the number of bytes that glibc's allocator has handed out and not yet freed.
  const auto in_use = [] { return mallinfo2().uordblks; };
  // At 4 MiB everything may fit; at 512 KiB the large sections alone exceed the bound, so the memo
  // must drop entries.
  for (const std::size_t bound : {std::size_t{4} << 20, std::size_t{512} << 10}) {
    SCOPED_TRACE(bound);
    // Zero first empties the memo, so the listing fills it from nothing under the new bound.
    set_parse_memo_bound(0);
    set_parse_memo_bound(bound);
    EXPECT_EQ(store_->list().size(), 340u);  // the rows, and their hold on the sections, go
    const ParseMemoStats filled = parse_memo_stats();
    const std::size_t before = in_use();
    set_parse_memo_bound(0);
    // The memory freed by emptying the memo is taken as what it held. It must not exceed the
    // bound, and must be more than a quarter of it, so that the bound is really reached.
    const std::size_t held = before - in_use();
    EXPECT_LE(held, bound);
    EXPECT_GT(held, bound / 4);
    // What the memo counts is what it holds, within a tenth.
    EXPECT_GE(filled.bytes * 10, held * 9);
    // For 1,000,000 bytes held, the memo's own count must lie between 900,000 and 1,100,000.
    EXPECT_LE(filled.bytes * 10, held * 11);
  }
  set_parse_memo_bound(start.bound);
}

TEST_F(MemoTest, AChangedSchemaIsNotAnsweredFromTheOldOne) {
  // A copy of the real schema, so the test can change it without touching the source tree.
  const fs::path schema = root_ / "schema.json";
  files::atomic_replace(schema, files::read_file(schema_path()));
  add("fiche", {{"title", "Fiche"}});
  EXPECT_TRUE(LessonStore(lessons_, schema).list().at(0).valid);
  // The same bytes under a schema that accepts nothing.
  auto document = nlohmann::json::parse(files::read_file(schema));
  // Adding "not" with an empty schema rejects every document, since the empty schema accepts them
  // all.
  document["not"] = nlohmann::json::object();
  files::atomic_replace(schema, document.dump());
  // The lesson bytes are unchanged but the schema is new, so the memo must not give the earlier
  // valid verdict.
  EXPECT_FALSE(LessonStore(lessons_, schema).list().at(0).valid);
  EXPECT_THROW(LessonStore(lessons_, schema).read_general("fiche"), InvalidInput);
  files::atomic_replace(schema, files::read_file(schema_path()));
  // With the original schema content back, the valid verdict returns.
  EXPECT_TRUE(LessonStore(lessons_, schema).list().at(0).valid);
}

}  // namespace
}  // namespace velumo::lessons::testing
