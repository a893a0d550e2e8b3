// Moving a lesson, shifting a sequence and undoing either, on a real lessons folder: what the
// files hold afterwards, byte for byte, and where the planner then places each lesson.

#include "app/planner/moves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/own_calendar/added_years.h"
#include "app/planner/placement.h"
#include "lib/crypto/crypto.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::planner {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The message a RevisionConflict must carry when the revision handed to a move no longer matches
// the file.
constexpr const char* kChangedElsewhere =
    "Cette fiche a été modifiée ailleurs depuis son ouverture. Rechargez-la, ou dupliquez-la "
    "pour conserver vos modifications.";

// Each test gets a fresh temporary folder holding an empty lessons folder and a LessonStore over
// it; archives are passed as root_/archives, which the tests never create themselves.
class MovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";
    // Without the schema the store cannot be built, so the test is skipped; derived fixtures have
    // to check IsSkipped after calling this.
    if (!fs::exists(schema_)) GTEST_SKIP() << "no lesson schema at " << schema_;
    root_ = temp_.path();
    fs::create_directories(root_ / "lessons");
    store_ = std::make_unique<lessons::LessonStore>(root_ / "lessons", schema_);
  }

  // A full lesson (every section filled, texts over several lines) with `general` merged in.
  void write_lesson(const std::string& slug, const Json& general) {
    // Starts from support::lesson with `general` merged in, then sets multi-line and awkward
    // texts, so that the byte-for-byte checks cover quoting and line breaks.
    lessons::Lesson lesson = support::lesson(general);
    lesson["launch"]["objective"] = "Comparer des fractions\nde même dénominateur : 3/4 > 1/4";
    lesson["activities"] = Json::array({Json{{"title", "Mise en route"},
                                             {"duration", "10 min"},
                                             {"procedure", "Au tableau.\n\nPuis par deux."},
                                             {"resources", ""},
                                             {"exercises", "p. 12 # 3"}}});
    lesson["summary"]["closing"] = "yes";  // a text that YAML 1.1 would read as a boolean
    // The file is written in binary with the store's own dump, so it holds exactly what the writer
    // emits and byte comparisons see no newline translation.
    std::ofstream(path(slug), std::ios::binary) << lessons::LessonStore::dump(lesson);
  }
  fs::path path(const std::string& slug) const { return root_ / "lessons" / (slug + ".yaml"); }
  std::string bytes(const std::string& slug) const {
    std::ifstream in(path(slug), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The SHA-256 hex of the file's bytes is the revision move_lesson is handed; a mismatch is a
  // RevisionConflict, and MovedLesson::revision holds the hash after the write, which undo checks
  // again.
  std::string revision(const std::string& slug) const { return crypto::sha256_hex(bytes(slug)); }

  // The file's lines other than those of the four placement fields.
  static std::string other_lines(const std::string& text) {
    // Keeps every line except those starting with two spaces, a key of PLACEMENT_FIELDS and a
    // colon, i.e. placement keys nested one level deep; rfind at position 0 is a starts-with test.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
      bool placement = false;
      for (const std::string_view key : PLACEMENT_FIELDS) {
        placement = placement || line.rfind("  " + std::string(key) + ":", 0) == 0;
      }
      if (!placement) out += line + "\n";
    }
    return out;
  }

  // Where the planner puts each lesson (vd, 2026): slug → (ISO Monday or "", day, period).
  std::map<std::string, std::tuple<std::string, std::string, long long>> placements() const {
    std::map<std::string, std::tuple<std::string, std::string, long long>> out;
    for (const Placement& p : resolve(records_from_store(*store_).records, 2026, "vd")) {
      out[p.slug] = {p.monday ? calendar::iso_date(*p.monday) : "", p.day, p.period.value_or(0)};
    }
    return out;
  }

  // Counts regular files anywhere under archives, or 0 when the folder is absent; the tests expect
  // one copy for each written lesson.
  std::size_t archived_copies() const {
    if (!fs::exists(root_ / "archives")) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "archives")) {
      count += entry.is_regular_file();
    }
    return count;
  }

  // A Slot in Vaud's 2026 calendar; after the canton come the year, the school week, the day key
  // and the period.
  Slot vd2026(long long week, std::string day, long long period) {
    return {"vd", 2026, week, std::move(day), period};
  }

  fs::path schema_;
  // Declared before root_, which SetUp points into it.
  const velumo::support::TempDir temp_{"velumo-moves-"};
  fs::path root_;
  std::unique_ptr<lessons::LessonStore> store_;
};

// An empty week leaves the lesson without a week of its own, so the planner places it after the
// previous lesson of its sequence.
Json sequence_lesson(const std::string& title, const std::string& number,
                     const std::string& week = "") {
  return {{"title", title},
          {"sequence", "Fractions"},
          {"lesson_number", number},
          {"week_number", week},
          {"subject", "Mathématiques"}};
}

TEST_F(MovesTest, MoveWritesTheFourFieldsAndLeavesEveryOtherByte) {
  write_lesson("plain", {{"title", "Dictée"}, {"subject", "Français"}, {"level", "7H"}});
  const std::string old_bytes = bytes("plain");
  // The writer re-emits what it reads: an untouched lesson comes back byte for byte.
  ASSERT_EQ(lessons::LessonStore::dump(store_->read("plain").first), old_bytes);

  // The lesson has a blank week and no planning fields, so the move must fill one key and add
  // three.
  const MoveResult result = move_lesson(*store_, root_ / "archives", "plain", revision("plain"),
                                        vd2026(9, "tuesday", 3), DEFAULT_SETTINGS);

  const std::string new_bytes = bytes("plain");
  // Only the placement lines may differ between the old and new file.
  EXPECT_EQ(other_lines(new_bytes), other_lines(old_bytes));
  const Json general = store_->read("plain").first["general"];
  // Values written into a lesson that had none come out as strings.
  EXPECT_EQ(general["week_number"], "9");
  EXPECT_EQ(general["planning_year"], "2026");
  EXPECT_EQ(general["planning_day"], "tuesday");
  EXPECT_EQ(general["planning_period"], "3");
  // New keys join where the editor puts them: after the blank lesson's fields, in order.
  std::vector<std::string> keys;
  for (const auto& item : general.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "sequence", "lesson_number", "week_number",
                                            "subject", "subdomain", "level", "duration",
                                            "planning_year", "planning_day", "planning_period"}));
  EXPECT_EQ(result.moved.revision, revision("plain"));
  // before lists only the fields the lesson held before the move, with their old values; the three
  // planning fields did not exist and are left out.
  EXPECT_EQ(result.moved.before, (Json{{"week_number", ""}}));
  EXPECT_EQ(archived_copies(), 1u);
  // Week 9 of Vaud 2026–2027 starts on Monday 26.10, so its Tuesday is 27.10.
  EXPECT_EQ(result.message, "« Dictée » est déplacée en semaine 9, mardi 27.10, période 3.");
  EXPECT_EQ(std::get<0>(placements()["plain"]), "2026-10-26");
}

// A field that was a number stays a number after the move, and before keeps the old values with
// their types.
TEST_F(MovesTest, WholeNumbersStayWholeNumbers) {
  write_lesson("n", {{"title", "N"},
                     {"week_number", "4"},
                     {"planning_year", 2027},
                     {"planning_day", "monday"},
                     {"planning_period", 2}});
  const MoveResult result = move_lesson(*store_, root_ / "archives", "n", revision("n"),
                                        vd2026(5, "friday", 1), DEFAULT_SETTINGS);
  const Json general = store_->read("n").first["general"];
  EXPECT_EQ(general["planning_year"], 2026);
  EXPECT_EQ(general["planning_period"], 1);
  EXPECT_EQ(result.moved.before, (Json{{"week_number", "4"},
                                       {"planning_year", 2027},
                                       {"planning_day", "monday"},
                                       {"planning_period", 2}}));
}

TEST_F(MovesTest, AFollowerStopsFollowingAndLessonOneTakesItsFollowers) {
  // Lesson 1 sits in week 8, Tuesday period 2; lessons 2 to 5 have no week and follow it school
  // week by school week, taking its day and period.
  Json one = sequence_lesson("Fractions 1", "1", "8");
  one["planning_day"] = "tuesday";
  one["planning_period"] = "2";
  write_lesson("f1", one);
  for (int n = 2; n <= 5; ++n) {
    write_lesson("f" + std::to_string(n),
                 sequence_lesson("Fractions " + std::to_string(n), std::to_string(n)));
  }
  write_lesson("f6", sequence_lesson("Fractions 6", "6", "20"));  // its own week: no follower
  // Lesson 2 follows into the next school week, week 9 (Monday 2026-10-26), at lesson 1's day and
  // period.
  ASSERT_EQ(placements()["f2"],
            std::make_tuple(std::string("2026-10-26"), std::string("tuesday"), 2LL));

  // Lesson 3 leaves the sequence's rhythm; lesson 1 stays as it was.
  const std::string f1_bytes = bytes("f1");
  // Giving lesson 3 a week of its own ends its following; the message says so, and lesson 1's file
  // is not written.
  MoveResult moved = move_lesson(*store_, root_ / "archives", "f3", revision("f3"),
                                 vd2026(12, "thursday", 1), DEFAULT_SETTINGS);
  EXPECT_TRUE(moved.stopped_following);
  EXPECT_EQ(moved.followers, 0);
  EXPECT_EQ(moved.message,
            "« Fractions 3 » est déplacée en semaine 12, jeudi 19.11, période 1. Cette leçon ne "
            "suivra plus la leçon 1 de « Fractions ».");
  EXPECT_EQ(bytes("f1"), f1_bytes);

  // Lesson 1 moves, and with it lessons 2, 4 and 5, which follow it.
  moved = move_lesson(*store_, root_ / "archives", "f1", revision("f1"), vd2026(10, "wednesday", 4),
                      DEFAULT_SETTINGS);
  EXPECT_FALSE(moved.stopped_following);
  // followers counts the week-less lessons behind lesson 1 after the move: 2, 4 and 5, but not 3,
  // which now has week 12, nor 6.
  EXPECT_EQ(moved.followers, 3);
  EXPECT_EQ(moved.message,
            "La leçon 1 et les 3 leçons qui la suivent ont été déplacées. La leçon 1 est "
            "maintenant en semaine 10, mercredi 04.11, période 4.");
  auto where = placements();
  // Lesson 2 follows lesson 1 (week 10) into week 11, Monday 2026-11-09, at Wednesday period 4.
  EXPECT_EQ(where["f2"], std::make_tuple(std::string("2026-11-09"), std::string("wednesday"), 4LL));
  EXPECT_EQ(where["f3"], std::make_tuple(std::string("2026-11-16"), std::string("thursday"), 1LL));
  EXPECT_EQ(std::get<0>(where["f6"]), "2027-01-25");  // week 20 as before
}

TEST_F(MovesTest, RefusedSlotsWriteNothing) {
  write_lesson("x", {{"title", "X"}});
  const std::string before = bytes("x");
  PlannerSettings narrow = DEFAULT_SETTINGS;
  // With no afternoon periods the default day of 6 periods shrinks to 4.
  narrow.afternoon = 0;
  struct Case {
    Slot slot;
    PlannerSettings settings;
    std::string message;
  };
  // A closed day is named with its date; period 0 is outside the grid just as 7 is; and with
  // narrow, Wednesday period 5 fails on the grid's size before the Wednesday setting is looked at.
  const std::vector<Case> cases = {
      {vd2026(6, "monday", 1), DEFAULT_SETTINGS,
       "Lundi 21.09 : Lundi du Jeûne, pas d’école ce jour-là."},
      {{"fr", 2026, 1, "tuesday", 1},
       DEFAULT_SETTINGS,
       "Mardi 25.08 : Avant la rentrée, pas d’école ce jour-là."},
      {vd2026(9, "tuesday", 7), DEFAULT_SETTINGS,
       "Période hors de la grille : la journée compte 6 périodes."},
      {vd2026(9, "tuesday", 0), DEFAULT_SETTINGS,
       "Période hors de la grille : la journée compte 6 périodes."},
      {vd2026(9, "wednesday", 5), DEFAULT_SETTINGS,
       "Mercredi après-midi désactivé : activez-le dans les réglages pour y placer une leçon."},
      {vd2026(9, "wednesday", 5), narrow,
       "Période hors de la grille : la journée compte 4 périodes."},
      {vd2026(9, "saturday", 1), DEFAULT_SETTINGS,
       "Jour invalide : choisissez un jour du lundi au vendredi."},
      {vd2026(40, "monday", 1), DEFAULT_SETTINGS,
       "Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
      {{"ge", 2026, 3, "monday", 1},
       DEFAULT_SETTINGS,
       "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      move_lesson(*store_, root_ / "archives", "x", revision("x"), c.slot, c.settings);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Every refusal comes before any write: the file and the archives are untouched.
  EXPECT_EQ(bytes("x"), before);
  EXPECT_EQ(archived_copies(), 0u);
}

TEST_F(MovesTest, MoveAtAStaleRevisionOrOfAVanishedFileIsAConflict) {
  write_lesson("x", {{"title", "X"}});
  const std::string before = bytes("x");
  EXPECT_THROW(
      try {
        // A revision that does not match the file's hash is refused before anything is written.
        move_lesson(*store_, root_ / "archives", "x", std::string(64, '0'), vd2026(9, "monday", 1),
                    DEFAULT_SETTINGS);
      } catch (const RevisionConflict& e) {
        EXPECT_STREQ(e.what(), kChangedElsewhere);
        throw;
      },
      RevisionConflict);
  EXPECT_EQ(bytes("x"), before);
  // A slug with no file is a RevisionConflict too, not an InvalidInput.
  EXPECT_THROW(move_lesson(*store_, root_ / "archives", "gone", std::string(64, '0'),
                           vd2026(9, "monday", 1), DEFAULT_SETTINGS),
               RevisionConflict);
}

// Lesson 1 just before Vaud's autumn holidays, two followers, lesson 4 with a week of its own.
class ShiftTest : public MovesTest {
 protected:
  // Lesson 1 in week 8 (Tuesday period 2), lessons 2 and 3 following it, lesson 4 in week 12;
  // original_ keeps every file's bytes so later checks can see what changed.
  void SetUp() override {
    MovesTest::SetUp();
    // GTEST_SKIP in the base SetUp only returns from that function, so this one must stop here
    // itself.
    if (IsSkipped()) return;
    Json one = sequence_lesson("Fractions 1", "1", "8");
    one["planning_day"] = "tuesday";
    one["planning_period"] = "2";
    write_lesson("f1", one);
    write_lesson("f2", sequence_lesson("Fractions 2", "2"));
    write_lesson("f3", sequence_lesson("Fractions 3", "3"));
    write_lesson("f4", sequence_lesson("Fractions 4", "4", "12"));
    Json other = sequence_lesson("Autre", "1", "8");
    other["subject"] = "Français";  // same sequence name, another subject: never touched
    write_lesson("other", other);
    for (const char* slug : {"f1", "f2", "f3", "f4", "other"}) original_[slug] = bytes(slug);
  }
  std::map<std::string, std::string> original_;
};

TEST_F(ShiftTest, ShiftCountsSchoolWeeksAndUndoRestoresTheBytes) {
  const ShiftResult result =
      shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques", 1);
  // Only the lessons with a week of their own, 1 and 4, are rewritten; their followers move with
  // lesson 1 while their files stay the same.
  ASSERT_EQ(result.moved.size(), 2u);
  EXPECT_EQ(result.moved[0].slug, "f1");
  EXPECT_EQ(result.moved[1].slug, "f4");
  // before holds lesson 1's three placement fields as they were; it had no planning_year, so that
  // field is absent.
  EXPECT_EQ(result.moved[0].before,
            (Json{{"week_number", "8"}, {"planning_day", "tuesday"}, {"planning_period", "2"}}));
  EXPECT_EQ(
      result.message,
      "La séquence « Fractions » a été décalée d’une semaine plus tard (2 leçons modifiées).");
  // Week 8 was the last before the holidays: lesson 1 now opens the week after them.
  auto where = placements();
  // One school week later skips the autumn holidays, so week 9 begins 2026-10-26; lessons 2 and 3
  // follow from there.
  EXPECT_EQ(std::get<0>(where["f1"]), "2026-10-26");
  EXPECT_EQ(std::get<0>(where["f2"]), "2026-11-02");
  EXPECT_EQ(std::get<0>(where["f4"]), "2026-11-23");  // week 13
  for (const char* slug : {"f2", "f3", "other"}) EXPECT_EQ(bytes(slug), original_[slug]) << slug;
  for (const char* slug : {"f1", "f4"}) {
    EXPECT_EQ(other_lines(bytes(slug)), other_lines(original_[slug])) << slug;
    EXPECT_NE(bytes(slug), original_[slug]) << slug;
  }

  // Undo takes the moved list as shift_sequence returned it and brings back every file byte for
  // byte.
  const UndoResult undone = undo_moves(*store_, root_ / "archives", result.moved);
  EXPECT_EQ(undone.restored.size(), 2u);
  EXPECT_TRUE(undone.skipped.empty());
  EXPECT_EQ(undone.message, "Déplacement annulé : les leçons ont retrouvé leur place.");
  for (const auto& [slug, old] : original_) EXPECT_EQ(bytes(slug), old) << slug;

  // And back the other way: one week earlier crosses the holidays again.
  shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques", -1);
  // From the restored week 8, one school week earlier is week 7.
  EXPECT_EQ(std::get<0>(placements()["f1"]), "2026-09-28");  // week 7
}

TEST_F(ShiftTest, AWeekOutsideTheYearStopsTheShiftBeforeAnyWrite) {
  struct Case {
    std::string f1_week, f4_week;
    int weeks;
    std::string message;
  };
  // f4 past the last week (39 + 1), f1 before the first (1 − 1), and a week that is not a number;
  // each is found before the first write, even when f1 alone could have moved.
  const std::vector<Case> cases = {
      {"38", "39", 1,
       "Rien n’a été décalé : « Fractions 4 » passerait en semaine 40, hors de l’année "
       "scolaire. Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
      {"1", "5", -1,
       "Rien n’a été décalé : « Fractions 1 » passerait en semaine 0, hors de l’année "
       "scolaire. Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
      {"3", "x", 1,
       "Rien n’a été décalé : la semaine ou l’année de « Fractions 4 » n’est pas un nombre."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // f1 and f4 are rewritten each round so every case starts from known weeks, while f2 and f3
    // keep following lesson 1.
    write_lesson("f1", sequence_lesson("Fractions 1", "1", c.f1_week));
    write_lesson("f4", sequence_lesson("Fractions 4", "4", c.f4_week));
    const std::string f1 = bytes("f1"), f4 = bytes("f4");
    try {
      shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques",
                     c.weeks);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(bytes("f1"), f1);
    EXPECT_EQ(bytes("f4"), f4);
  }
  EXPECT_EQ(archived_copies(), 0u);
}

TEST_F(ShiftTest, SequencesWithoutASingleLessonOneOrWeekAreRefused) {
  struct Case {
    std::string sequence, subject;
    std::function<void()> prepare;
    std::string message;
  };
  // The cases build on each other: the third leaves f1 without a week, and the fourth adds a
  // second lesson 1 with week 3 beside it, which gives the uniqueness message.
  const std::vector<Case> cases = {
      {"Inconnue", "Mathématiques", [] {},
       "Aucune leçon de la séquence « Inconnue » n’a été trouvée."},
      {"Fractions", "mathématiques", [] {},  // subjects compare exactly
       "Aucune leçon de la séquence « Fractions » n’a été trouvée."},
      {"Fractions", "Mathématiques",
       [this] { write_lesson("f1", sequence_lesson("Fractions 1", "1")); },
       "La leçon 1 de « Fractions » n’a pas de semaine : placez-la d’abord."},
      {"Fractions", "Mathématiques",
       [this] { write_lesson("f1bis", sequence_lesson("Fractions 1 bis", "1", "3")); },
       "La séquence « Fractions » n’a pas une et une seule leçon 1 : déplacez ses leçons une à "
       "une."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.prepare();
    EXPECT_THROW(
        try {
          shift_sequence(*store_, root_ / "archives", "vd", 2026, c.sequence, c.subject, 1);
        } catch (const InvalidInput& e) {
          EXPECT_EQ(e.what(), c.message);
          throw;
        },
        InvalidInput);
  }
  EXPECT_EQ(archived_copies(), 0u);
}

TEST_F(ShiftTest, AConflictMidwayStopsAndSaysWhatMoved) {
  const std::string rewritten = original_["f4"] + "# changé ailleurs\n";
  try {
    // The last argument is called with a lesson's slug during the shift; for f4 it writes other
    // bytes, so f4's revision check fails after f1 has already been written.
    shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques", 1,
                   [&](const std::string& slug) {
                     if (slug == "f4") std::ofstream(path("f4"), std::ios::binary) << rewritten;
                   });
    ADD_FAILURE() << "no conflict";
  } catch (const ShiftInterrupted& e) {
    EXPECT_STREQ(e.what(),
                 "Décalage interrompu : « Fractions 4 » a changé sur le disque. Décalées : "
                 "« Fractions 1 ». Pas décalées : « Fractions 4 ».");
    ASSERT_EQ(e.moved.size(), 1u);
    EXPECT_EQ(e.moved[0].slug, "f1");
    // moved keeps f1's revision after its write, so that part can still be undone.
    EXPECT_EQ(e.moved[0].revision, revision("f1"));
    EXPECT_EQ(e.unchanged, std::vector<std::string>{"f4"});
  }
  // The shift never overwrites the bytes written by the other writer.
  EXPECT_EQ(bytes("f4"), rewritten);  // the other writer's version stays
  EXPECT_EQ(std::get<0>(placements()["f1"]), "2026-10-26");
}

// Root writes through file modes, so the disk is made to fail by putting something in the
// way: a regular file where the archives folder goes, or a folder where the lesson file was.
TEST_F(ShiftTest, ADiskFailureMidwaySaysWhatMovedAndTheMovedPartCanBeUndone) {
  const fs::path archives = root_ / "archives";
  const fs::path aside = root_ / "f4-aside.yaml";
  struct Case {
    std::string name;
    std::function<void()> break_disk, mend_disk;
  };
  const std::vector<Case> cases = {
      {"archives folder occupied by a file",
       [&] {
         fs::remove_all(archives);
         // A regular file named archives blocks the archive copy of f4.
         std::ofstream(archives) << "pas un dossier";
       },
       [&] { fs::remove(archives); }},
      {"lesson file replaced by a folder",
       [&] {
         fs::rename(path("f4"), aside);
         fs::create_directory(path("f4"));
       },
       [&] {
         fs::remove(path("f4"));
         fs::rename(aside, path("f4"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      shift_sequence(*store_, archives, "vd", 2026, "Fractions", "Mathématiques", 1,
                     [&](const std::string& slug) {
                       if (slug == "f4") c.break_disk();
                     });
      ADD_FAILURE() << "no failure";
    } catch (const ShiftDiskFailure& e) {
      // Either way the message names the cause in general terms and lists what moved and what did
      // not.
      EXPECT_STREQ(e.what(),
                   "Décalage interrompu : « Fractions 4 » n’a pas pu être enregistrée (un fichier "
                   "ou un dossier occupe la place nécessaire). Décalées : « Fractions 1 ». Pas "
                   "décalées : « Fractions 4 ».");
      ASSERT_EQ(e.moved.size(), 1u);
      EXPECT_EQ(e.moved[0].slug, "f1");
      EXPECT_EQ(e.moved[0].revision, revision("f1"));
      EXPECT_EQ(e.unchanged, std::vector<std::string>{"f4"});
      // Once mended, f4 still has its original bytes and f1 its new week.
      c.mend_disk();
      EXPECT_EQ(bytes("f4"), original_["f4"]);
      EXPECT_EQ(std::get<0>(placements()["f1"]), "2026-10-26");

      // The partial moved list is enough for undo to bring f1 back.
      const UndoResult undone = undo_moves(*store_, archives, e.moved);
      EXPECT_EQ(undone.skipped.size(), 0u);
      EXPECT_EQ(bytes("f1"), original_["f1"]);
    }
  }
}

// A failure on the first write leaves nothing half moved: it goes up as it came.
TEST_F(ShiftTest, ADiskFailureOnTheFirstWriteMovesNothing) {
  const fs::path archives = root_ / "archives";
  // The file written where archives goes blocks lesson 1's archive copy; since nothing has moved,
  // the filesystem_error comes out as it is, not as ShiftDiskFailure.
  EXPECT_THROW(shift_sequence(*store_, archives, "vd", 2026, "Fractions", "Mathématiques", 1,
                              [&](const std::string& slug) {
                                if (slug == "f1") std::ofstream(archives) << "pas un dossier";
                              }),
               fs::filesystem_error);
  for (const char* slug : {"f1", "f4"}) EXPECT_EQ(bytes(slug), original_[slug]) << slug;
}

TEST_F(ShiftTest, UndoLeavesAFileChangedMeanwhileAlone) {
  const ShiftResult result =
      shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques", 1);
  // The appended comment changes f4's hash, so undo no longer recognises the revision the shift
  // left and skips f4.
  const std::string theirs = bytes("f4") + "# changé ailleurs\n";
  std::ofstream(path("f4"), std::ios::binary) << theirs;

  const UndoResult undone = undo_moves(*store_, root_ / "archives", result.moved);
  ASSERT_EQ(undone.restored.size(), 1u);
  EXPECT_EQ(undone.restored[0].slug, "f1");
  ASSERT_EQ(undone.skipped.size(), 1u);
  EXPECT_EQ(undone.skipped[0].slug, "f4");
  EXPECT_EQ(undone.message,
            "Déplacement annulé en partie : « Fractions 4 » a été modifiée ailleurs entre-temps "
            "et reste où elle est.");
  EXPECT_EQ(bytes("f1"), original_["f1"]);
  EXPECT_EQ(bytes("f4"), theirs);
}

// A file broken meanwhile, whether its YAML no longer reads or it is no longer a lesson, is
// skipped by an undo, and a move refuses it as invalid input.
TEST_F(ShiftTest, AFileThatNoLongerReadsIsSkippedByUndoAndRefusedByAMove) {
  const struct {
    const char* what;
    const char* bytes;
  } broken[] = {
      {"not YAML", "general: [ cassé\n"},
      {"not a lesson", "general: {}\n"},
  };
  for (const auto& file : broken) {
    // Every round starts from the original files, so the shift finds the same four lessons.
    for (const char* slug : {"f1", "f2", "f3", "f4"}) {
      std::ofstream(path(slug), std::ios::binary) << original_[slug];
    }
    const ShiftResult result =
        shift_sequence(*store_, root_ / "archives", "vd", 2026, "Fractions", "Mathématiques", 1);
    // Breaking f4 after the shift makes undo skip it while f1 is still restored.
    std::ofstream(path("f4"), std::ios::binary) << file.bytes;
    const UndoResult undone = undo_moves(*store_, root_ / "archives", result.moved);
    ASSERT_EQ(undone.skipped.size(), 1u) << file.what;
    EXPECT_EQ(undone.skipped[0].slug, "f4") << file.what;
    EXPECT_EQ(bytes("f1"), original_["f1"]) << file.what;
    EXPECT_EQ(bytes("f4"), file.bytes) << file.what;

    // Lesson 1 broken: the move of one lesson refuses it as invalid input, changing nothing.
    std::ofstream(path("f1"), std::ios::binary) << file.bytes;
    // The revision is the hash of the broken bytes, so this refusal is about the content, not a
    // conflict.
    EXPECT_THROW(
        move_lesson(*store_, root_ / "archives", "f1", crypto::sha256_hex(std::string(file.bytes)),
                    vd2026(9, "monday", 1), DEFAULT_SETTINGS),
        InvalidInput)
        << file.what;
    EXPECT_EQ(bytes("f1"), file.bytes) << file.what;
  }
}

TEST_F(MovesTest, UndoRefusesAnythingButPlacementFields) {
  write_lesson("x", {{"title", "X"}});
  const std::string before = bytes("x");
  for (const Json& bad : {Json{{"title", "Autre"}}, Json{{"week_number", Json::array()}},
                          Json{{"planning_day", true}}, Json("9")}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(
        undo_moves(*store_, root_ / "archives", {MovedLesson{"x", "X", revision("x"), bad}}),
        InvalidInput);
  }
  EXPECT_EQ(bytes("x"), before);
}

}  // namespace
}  // namespace velumo::planner

namespace velumo::planner {
namespace {

// Parses an ISO date and dereferences the result, so it must be given a valid date.
Date D(const char* iso) { return *calendar::parse_iso_date(iso); }

// Vaud 2028–2029 added by the teacher, and her school's course d'école in it.
own_calendar::Calendars school_calendars() {
  // An added 2028–2029 Vaud year with its autumn holidays from 14 to 29 October.
  const own_calendar::AddedYear vd2028 =
      own_calendar::added_year_from_json(Json::parse(R"({"canton": "vd", "year": 2028,
        "start": "2028-08-21", "end": "2029-06-29",
        "closures": [{"first": "2028-10-14", "last": "2028-10-29", "name": "Vacances d’automne"}]})"));
  // Two one-day school closures, one in 2026–2027 and one in 2028–2029, passed beside the added
  // years.
  return own_calendar::Calendars({vd2028},
                                 {{"vd", D("2026-10-06"), D("2026-10-06"), "Course d’école"},
                                  {"vd", D("2028-09-05"), D("2028-09-05"), "Journée pédagogique"}});
}

TEST_F(MovesTest, SchoolClosuresRefuseAMoveAndAddedYearsTakeOne) {
  write_lesson("x", {{"title", "X"}});
  const std::string before = bytes("x");
  const own_calendar::Calendars calendars = school_calendars();
  // A school closure refuses its day as a holiday does; an added Vaud year does not make Fribourg
  // 2028 available.
  const std::vector<std::pair<Slot, std::string>> refused = {
      {vd2026(8, "tuesday", 1), "Mardi 06.10 : Course d’école, pas d’école ce jour-là."},
      {{"vd", 2028, 3, "tuesday", 1}, "Mardi 05.09 : Journée pédagogique, pas d’école ce jour-là."},
      {{"fr", 2028, 3, "tuesday", 1},
       "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."},
  };
  for (const auto& [slot, message] : refused) {
    try {
      move_lesson(*store_, root_ / "archives", "x", revision("x"), slot, DEFAULT_SETTINGS,
                  calendars);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_EQ(bytes("x"), before);
  // Without the school's calendar the same Tuesday is a school day.
  EXPECT_NO_THROW(check_slot(vd2026(8, "tuesday", 1), DEFAULT_SETTINGS));

  // Week 9 of 2028–2029 comes after the autumn holidays of the added year.
  const MoveResult moved = move_lesson(*store_, root_ / "archives", "x", revision("x"),
                                       {"vd", 2028, 9, "monday", 2}, DEFAULT_SETTINGS, calendars);
  EXPECT_EQ(moved.message, "« X » est déplacée en semaine 9, lundi 30.10, période 2.");
  // The lesson now carries 2028 as its year, so resolving from 2026 with the same calendars still
  // places it on 2028-10-30.
  const auto placed = resolve(records_from_store(*store_).records, 2026, "vd", calendars);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].monday, D("2028-10-30"));
}

TEST_F(MovesTest, ShiftInAnAddedYearCountsItsSchoolWeeks) {
  write_lesson("f1", {{"title", "F1"},
                      {"sequence", "Fractions"},
                      {"lesson_number", "1"},
                      {"week_number", "8"},
                      {"planning_year", "2028"},
                      {"subject", "Mathématiques"}});
  const own_calendar::Calendars calendars = school_calendars();
  // Week 8 + 1 in the added year crosses its autumn holidays; {} passes no per-lesson callback.
  shift_sequence(*store_, root_ / "archives", "vd", 2028, "Fractions", "Mathématiques", 1, {},
                 calendars);
  const auto placed = resolve(records_from_store(*store_).records, 2028, "vd", calendars);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].monday, D("2028-10-30"));  // the week after the autumn holidays
  // Without the added year the lesson has no week, and a shift is refused.
  EXPECT_EQ(resolve(records_from_store(*store_).records, 2028, "vd")[0].problem,
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.");
  EXPECT_THROW(
      shift_sequence(*store_, root_ / "archives", "vd", 2028, "Fractions", "Mathématiques", 1),
      InvalidInput);
}

// Fractions in 2026–2027: lesson 1 in week 8 (Tuesday, period 2), lesson 2 following it,
// lesson 3 in week 12 with a year of its own; and a lesson of another subject.
class CarryTest : public MovesTest {
 protected:
  void SetUp() override {
    MovesTest::SetUp();
    if (IsSkipped()) return;
    Json f1 = sequence_lesson("F1", "1", "8");
    f1["planning_day"] = "tuesday";
    f1["planning_period"] = "2";
    write_lesson("f1", f1);
    write_lesson("f2", sequence_lesson("F2", "2"));
    Json f3 = sequence_lesson("F3", "3", "12");
    // A year of its own given as a number, to check that it stays a number.
    f3["planning_year"] = 2026;
    write_lesson("f3", f3);
    // Same sequence name, another subject and a week of its own: the carry must leave it alone.
    write_lesson("other", {{"title", "Autre"},
                           {"sequence", "Fractions"},
                           {"lesson_number", "1"},
                           {"week_number", "8"},
                           {"subject", "Français"}});
    for (const char* slug : {"f1", "f2", "f3", "other"}) original_[slug] = bytes(slug);
  }
  // Carries Fractions of Mathématiques from vd 2026–2027 into the next year; with dry_run it only
  // plans the carry.
  CarryResult carry(bool dry_run,
                    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars()) {
    return carry_sequences(*store_, root_ / "archives", "vd", 2026,
                           {{"Fractions", "Mathématiques"}}, dry_run, {}, calendars);
  }
  std::map<std::string, std::string> original_;
};

TEST_F(CarryTest, ADryRunWritesNothingAndTheCarryKeepsTheWeekNumbers) {
  const auto next = calendar::school_calendar("vd", 2027);
  // A dry run reports what it would carry without moving, archiving or writing a message.
  const CarryResult planned = carry(true);
  EXPECT_TRUE(planned.moved.empty());
  EXPECT_TRUE(planned.message.empty());
  for (const auto& [slug, old] : original_) EXPECT_EQ(bytes(slug), old) << slug;
  ASSERT_EQ(planned.lessons.size(), 3u);
  // Week numbers carry over unchanged; lesson 2 is listed in week 9 as lesson 1's follower, with
  // Mondays taken from the 2027 calendar.
  const std::vector<std::pair<std::string, int>> expected = {{"f1", 8}, {"f2", 9}, {"f3", 12}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CarriedLesson& lesson = planned.lessons[i];
    EXPECT_EQ(lesson.slug, expected[i].first);
    EXPECT_EQ(lesson.week, expected[i].second) << lesson.slug;
    EXPECT_EQ(lesson.monday, next->monday(expected[i].second)) << lesson.slug;
    EXPECT_EQ(lesson.warning, "") << lesson.slug;
  }
  EXPECT_EQ(planned.lessons[1].day, "tuesday");  // taken from lesson 1
  EXPECT_EQ(planned.lessons[1].period, 2);

  const CarryResult done = carry(false);
  EXPECT_EQ(done.message,
            "La séquence « Fractions » a été reprise en 2027–2028 (2 leçons modifiées).");
  ASSERT_EQ(done.moved.size(), 2u);
  EXPECT_EQ(done.moved[0].before,
            (Json{{"week_number", "8"}, {"planning_day", "tuesday"}, {"planning_period", "2"}}));
  // Two lessons written give two archived copies; lesson 2 is not rewritten.
  EXPECT_EQ(archived_copies(), 2u);
  // A year of its own that was a whole number stays one; the lesson following lesson 1 is
  // left as it was and follows it into the next year.
  EXPECT_NE(bytes("f1").find("planning_year: '2027'"), std::string::npos) << bytes("f1");
  EXPECT_NE(bytes("f3").find("planning_year: 2027"), std::string::npos) << bytes("f3");
  for (const char* slug : {"f2", "other"}) EXPECT_EQ(bytes(slug), original_[slug]) << slug;
  for (const char* slug : {"f1", "f3"}) {
    EXPECT_EQ(other_lines(bytes(slug)), other_lines(original_[slug])) << slug;
  }
  const auto placed = resolve(records_from_store(*store_).records, 2026, "vd");
  for (const Placement& placement : placed) {
    if (placement.subject != "Mathématiques") continue;
    ASSERT_TRUE(placement.monday) << placement.slug;
    // Every Mathématiques lesson, the follower included, now falls in school year 2027–2028.
    EXPECT_EQ(calendar::current_school_year(*placement.monday), 2027) << placement.slug;
  }

  const UndoResult undone = undo_moves(*store_, root_ / "archives", done.moved);
  EXPECT_TRUE(undone.skipped.empty());
  for (const auto& [slug, old] : original_) EXPECT_EQ(bytes(slug), old) << slug;
}

TEST_F(CarryTest, ALessonThatCannotFollowStopsItsSequenceBeforeAnyWrite) {
  const calendar::Date course = D("2027-09-07");  // a Tuesday of 2027–2028
  const own_calendar::Calendars with_course({}, {{"vd", course, course, "Course d’école"}});
  // The school week holding that Tuesday, used as lesson 1's week in the first case.
  const int course_week = with_course.calendar("vd", 2027)->week_at(course);
  struct Case {
    std::string name;
    std::string f1_week, f3_week;
    std::string warning;  // of the lesson that cannot follow
    std::string slug;
  };
  const std::vector<Case> cases = {
      {"a closed day", std::to_string(course_week), "20",
       "Mardi 07.09 : Course d’école, pas d’école ce jour-là.", "f1"},
      // 2026–2027 has 39 school weeks, 2027–2028 only 38.
      {"beyond the last week", "8", "39",
       "Semaine 39 : après la dernière semaine d’école de 2027–2028 (semaine 38).", "f3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json f1 = sequence_lesson("F1", "1", c.f1_week);
    f1["planning_day"] = "tuesday";
    write_lesson("f1", f1);
    Json f3 = sequence_lesson("F3", "3", c.f3_week);
    f3["planning_year"] = 2026;
    write_lesson("f3", f3);
    const std::string f1_bytes = bytes("f1"), f3_bytes = bytes("f3");

    // Only the lesson that cannot follow is warned; joining the warnings checks that there is
    // exactly one.
    const CarryResult planned = carry(true, with_course);
    std::string warned;
    for (const CarriedLesson& lesson : planned.lessons) {
      if (!lesson.warning.empty()) warned += lesson.slug + ": " + lesson.warning;
    }
    EXPECT_EQ(warned, c.slug + ": " + c.warning);
    try {
      // The real carry is refused with a message that starts with the refusal and quotes the
      // warning.
      carry(false, with_course);
      ADD_FAILURE() << "carried";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(std::string(e.what()).find("Rien n’a été repris : « "), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.warning), std::string::npos) << e.what();
    }
    EXPECT_EQ(bytes("f1"), f1_bytes);
    EXPECT_EQ(bytes("f3"), f3_bytes);
  }
  EXPECT_EQ(archived_copies(), 0u);
}

TEST_F(CarryTest, ANextYearWithoutCalendarIsRefusedAndAnAddedOneTakesTheCarry) {
  const std::string missing = "Le calendrier 2028–2029 n’est pas encore disponible.";
  Json f1 = sequence_lesson("F1", "1", "8");
  f1["planning_year"] = "2027";
  write_lesson("f1", f1);
  // Without a 2028–2029 calendar even a dry run is refused.
  for (const bool dry_run : {true, false}) {
    try {
      carry_sequences(*store_, root_ / "archives", "vd", 2027, {{"Fractions", "Mathématiques"}},
                      dry_run);
      ADD_FAILURE() << "carried without a calendar";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.what(), missing);
    }
  }
  EXPECT_EQ(archived_copies(), 0u);

  // 2028–2029 added by the teacher: week 9 there comes after its autumn holidays.
  const own_calendar::Calendars calendars = school_calendars();
  Json f3 = sequence_lesson("F3", "3", "9");
  f3["planning_year"] = "2027";
  write_lesson("f3", f3);
  // With the added year the carry goes through: f1 and f3 have weeks of their own and are
  // rewritten.
  const CarryResult done = carry_sequences(*store_, root_ / "archives", "vd", 2027,
                                           {{"Fractions", "Mathématiques"}}, false, {}, calendars);
  EXPECT_EQ(done.message,
            "La séquence « Fractions » a été reprise en 2028–2029 (2 leçons modifiées).");
  std::map<std::string, std::string> mondays;
  for (const Placement& placement :
       resolve(records_from_store(*store_).records, 2028, "vd", calendars)) {
    mondays[placement.slug] = placement.monday ? calendar::iso_date(*placement.monday) : "";
  }
  EXPECT_EQ(mondays["f1"], "2028-10-09");  // week 8, the same number as in 2027–2028
  EXPECT_EQ(mondays["f2"], "2028-10-30");  // lesson 2 follows lesson 1, over the holidays
  EXPECT_EQ(mondays["f3"], "2028-10-30");
}

TEST_F(CarryTest, AConflictMidwaySaysWhatWasCarried) {
  try {
    carry_sequences(*store_, root_ / "archives", "vd", 2026, {{"Fractions", "Mathématiques"}},
                    false, [this](const std::string& slug) {
                      if (slug == "f3")
                        write_lesson("f3", sequence_lesson("F3 changée", "3", "12"));
                    });
    ADD_FAILURE() << "no conflict";
  } catch (const ShiftInterrupted& e) {
    EXPECT_EQ(std::string(e.what()),
              "Reprise interrompue : « F3 » a changé sur le disque. Reprises : « F1 ». Pas "
              "reprises : « F3 ».");
    ASSERT_EQ(e.moved.size(), 1u);
    EXPECT_EQ(e.unchanged, std::vector<std::string>{"f3"});
  }
  // An empty list of sequences, or a sequence with no lessons, is refused even in a dry run.
  EXPECT_THROW(carry_sequences(*store_, root_ / "archives", "vd", 2026, {}, true), InvalidInput);
  EXPECT_THROW(carry_sequences(*store_, root_ / "archives", "vd", 2026,
                               {{"Absente", "Mathématiques"}}, true),
               InvalidInput);
}

}  // namespace
}  // namespace velumo::planner
