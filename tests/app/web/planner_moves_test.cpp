// The planner's move, shift and undo endpoints through the in-process client: reply shapes,
// statuses, and what the lesson files hold afterwards.

#include "app/web/planner_moves.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;

class PlannerMovesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    put("f1.yaml", lesson({{"title", "Fractions 1"},
                           {"sequence", "Fractions"},
                           {"lesson_number", "1"},
                           {"week_number", "8"},
                           {"subject", "Mathématiques"},
                           {"planning_day", "tuesday"},
                           {"planning_period", "2"}}));
    put("f2.yaml", lesson({{"title", "Fractions 2"},
                           {"sequence", "Fractions"},
                           {"lesson_number", "2"},
                           {"subject", "Mathématiques"}}));
  }
  std::string bytes(const std::string& slug) const {
    return files::read_file(root_ / "lessons" / (slug + ".yaml"));
  }
  std::string revision(const std::string& slug) const { return crypto::sha256_hex(bytes(slug)); }
  Json move_body(const std::string& slug, Json week, std::string day, Json period) const {
    return {{"slug", slug},    {"revision", revision(slug)},
            {"canton", "vd"},  {"year", 2026},
            {"week", week},    {"day", day},
            {"period", period}};
  }
};

// Moves f2, which has no week of its own, to week 12, Thursday, period 3, then undoes it twice.
// The reply's "changed" list is the whole input that undo needs: each entry's revision is the
// SHA-256 of the file as the move left it.
TEST_F(PlannerMovesTest, MoveRepliesWithWhatChangedAndUndoTakesItBack) {
  const std::string old_bytes = bytes("f2");
  // Week and period go as JSON numbers here; the next test sends them as digit strings, which are
  // accepted too.
  const http::Response moved = post("/api/planner/move", move_body("f2", 12, "thursday", 3));
  ASSERT_EQ(moved.status, 200) << moved.body;
  const Json reply = moved.json();
  EXPECT_EQ(reply["ok"], true);
  ASSERT_EQ(reply["changed"].size(), 1u);
  const Json& change = reply["changed"][0];
  EXPECT_EQ(change["slug"], "f2");
  EXPECT_EQ(change["revision"], revision("f2"));
  // The fields as the file held them: week_number empty, the others absent.
  EXPECT_EQ(change["before"], (Json{{"week_number", ""}}));
  EXPECT_EQ(reply["stopped_following"], true);
  EXPECT_EQ(reply["message"],
            "« Fractions 2 » est déplacée en semaine 12, jeudi 19.11, période 3. Cette leçon ne "
            "suivra plus la leçon 1 de « Fractions ».");
  // The move leaves exactly one entry in the archive.
  EXPECT_EQ(archived().size(), 1u);

  // Undo is given the move's "changed" list unaltered and restores the file byte for byte.
  const http::Response undone = post("/api/planner/undo", {{"changed", reply["changed"]}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.json()["skipped"], Json::array());
  EXPECT_EQ(undone.json()["message"], "Déplacement annulé : la leçon a retrouvé sa place.");
  EXPECT_EQ(bytes("f2"), old_bytes);

  // A second undo of the same move finds the file changed since: left alone, and said so.
  const http::Response again = post("/api/planner/undo", {{"changed", reply["changed"]}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json()["skipped"], Json({"f2"}));
  EXPECT_EQ(again.json()["message"],
            "Rien n’a été annulé : « Fractions 2 » a été modifiée ailleurs entre-temps et reste "
            "où elle est.");
  EXPECT_EQ(bytes("f2"), old_bytes);
}

// f1 is lesson 1 of "Fractions". f2 has no week_number, so it is the one follower counted, and the
// message names it alongside lesson 1.
TEST_F(PlannerMovesTest, MoveOfLessonOneCountsItsFollowers) {
  const http::Response moved = post("/api/planner/move", move_body("f1", "10", "monday", "1"));
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json()["followers"], 1);
  EXPECT_EQ(moved.json()["message"],
            "La leçon 1 et la leçon qui la suit ont été déplacées. La leçon 1 est maintenant en "
            "semaine 10, lundi 02.11, période 1.");
}

TEST_F(PlannerMovesTest, RefusalsAndConflicts) {
  // Writes a grid of 4 morning and 2 afternoon periods with Wednesday afternoon off, so the
  // refusals below are traced against it. Friday period 7 is past 4 + 2 = 6 periods. Wednesday
  // period 5 is the first afternoon period, and Wednesday afternoon is off.
  std::ofstream(root_ / "semainier.json")
      << R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": "vd"})";
  const std::string f1 = bytes("f1");
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // Three bodies built from a valid move with one field spoiled. The revision is 64 characters
  // long like a SHA-256 hex digest but differs from the file's, the day is removed, and the slug
  // names no file.
  Json stale = move_body("f1", 9, "monday", 1);
  stale["revision"] = std::string(64, 'a');
  Json missing = move_body("f1", 9, "monday", 1);
  missing.erase("day");
  Json gone = move_body("f1", 9, "monday", 1);
  gone["slug"] = "disparue";
  // Week 6 refuses Monday as a closed day, and the string "deux" fails the integer check that
  // digit strings pass. Revision mismatch and a missing file answer 409 rather than 400.
  const std::vector<Case> cases = {
      {move_body("f1", 6, "monday", 1), 400,
       "Lundi 21.09 : Lundi du Jeûne, pas d’école ce jour-là."},
      {move_body("f1", 9, "wednesday", 5), 400,
       "Mercredi après-midi désactivé : activez-le dans les réglages pour y placer une leçon."},
      {move_body("f1", 9, "friday", 7), 400,
       "Période hors de la grille : la journée compte 6 périodes."},
      {move_body("f1", 9, "friday", "deux"), 400, "Le champ period doit être un nombre entier."},
      {missing, 400, "Champ manquant : day"},
      {Json::array(), 400, "Le contenu envoyé doit être un objet JSON."},
      {stale, 409,
       "Cette fiche a été modifiée ailleurs depuis son ouverture. Rechargez-la, ou dupliquez-la "
       "pour conserver vos modifications."},
      {gone, 409,
       "Cette fiche n’existe plus sur le disque (déplacée ou archivée). Dupliquez-la pour "
       "conserver vos modifications."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const http::Response response = post("/api/planner/move", c.body);
    EXPECT_EQ(response.status, c.status);
    const Json reply = response.json();
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], c.error);
    // Only the 409 replies carry a "conflict" member.
    EXPECT_EQ(reply.contains("conflict"), c.status == 409);
  }
  // No refusal may touch the lesson file or archive anything.
  EXPECT_EQ(bytes("f1"), f1);
  EXPECT_TRUE(archived().empty());
}

// Shifts the "Fractions" sequence of the fixture, where f1 sits in week 8 and f2 follows it. The
// shift is first one week later, then four weeks earlier, with refusals tried in between.
TEST_F(PlannerMovesTest, ShiftAroundTheHolidaysAndItsRefusals) {
  const Json body{{"canton", "vd"},
                  {"year", 2026},
                  {"sequence", "Fractions"},
                  {"subject", "Mathématiques"},
                  {"weeks", 1}};
  const http::Response shifted = post("/api/planner/shift", body);
  ASSERT_EQ(shifted.status, 200) << shifted.body;
  const Json reply = shifted.json();
  // Only f1's file changes. f2 has no week of its own, so it moves with f1.
  ASSERT_EQ(reply["changed"].size(), 1u);  // lesson 2 follows by itself
  EXPECT_EQ(reply["changed"][0]["before"]["week_number"], "8");
  EXPECT_EQ(reply["message"],
            "La séquence « Fractions » a été décalée d’une semaine plus tard (1 leçon modifiée).");
  // Week 9 comes right after the autumn holidays: the planner shows lesson 1 there.
  const std::string page = client_->get("/semainier?canton=vd&year=2026&week=9").body;
  EXPECT_NE(page.find("data-slug=\"f1\""), std::string::npos);

  // Each case overrides one field of the valid body. The week count must be a non-zero integer, so
  // 0 and 61 share a message and 1.5 gets its own. A count that pushes f1 past the school year, a
  // subject with no lesson in the sequence, and a year without a calendar are refused too.
  for (const auto& [change, error] : std::vector<std::pair<Json, std::string>>{
           {{{"weeks", 0}},
            "Décalage invalide : un nombre entier de semaines, autre que zéro, est attendu."},
           {{{"weeks", 61}},
            "Décalage invalide : un nombre entier de semaines, autre que zéro, est attendu."},
           {{{"weeks", 1.5}}, "Le champ weeks doit être un nombre entier."},
           {{{"weeks", 31}},
            "Rien n’a été décalé : « Fractions 1 » passerait en semaine 40, hors de l’année "
            "scolaire. Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
           {{{"subject", "Français"}},
            "Aucune leçon de la séquence « Fractions » n’a été trouvée."},
           {{{"year", 2030}},
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."},
       }) {
    Json refused = body;
    // Copies each overriding key over the valid body, leaving the other fields as they were.
    for (const auto& [key, value] : change.items()) refused[key] = value;
    const http::Response response = post("/api/planner/shift", refused);
    EXPECT_EQ(response.status, 400) << refused.dump();
    EXPECT_EQ(response.json()["error"], error);
  }

  // Several weeks at once, from week 9 back over the holidays to week 5.
  Json earlier = body;
  // f1 now sits in week 9 after the first shift, so -4 brings it to week 5.
  earlier["weeks"] = -4;
  const http::Response back = post("/api/planner/shift", earlier);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json()["changed"][0]["before"]["week_number"], "9");
  EXPECT_EQ(back.json()["message"],
            "La séquence « Fractions » a été décalée de 4 semaines plus tôt (1 leçon modifiée).");
  EXPECT_NE(client_->get("/semainier?canton=vd&year=2026&week=5").body.find("data-slug=\"f1\""),
            std::string::npos);
}

// A dry run of carrying "Fractions" into the next school year lists where each lesson would land
// and writes nothing. The real carry writes, and its undo restores f1. The refusals come after.
TEST_F(PlannerMovesTest, CarryShowsTheNextYearFirstThenCarriesAndItsRefusals) {
  const Json body{
      {"canton", "vd"},
      {"year", 2026},
      {"sequences", Json::array({{{"sequence", "Fractions"}, {"subject", "Mathématiques"}}})},
      {"dry_run", true}};
  const std::string f1_bytes = bytes("f1");
  const http::Response planned = post("/api/planner/carry", body);
  ASSERT_EQ(planned.status, 200) << planned.body;
  EXPECT_EQ(bytes("f1"), f1_bytes);
  EXPECT_EQ(planned.json()["changed"], Json::array());
  EXPECT_FALSE(planned.json().contains("message"));
  // In the dry run, f2 takes week 9 and f1's Tuesday, period 2. The Mondays are dates of the
  // 2027–2028 calendar.
  EXPECT_EQ(planned.json()["lessons"], Json::parse(R"([
    {"slug": "f1", "title": "Fractions 1", "sequence": "Fractions", "subject": "Mathématiques",
     "number": 1, "week_number": 8, "monday": "2027-10-25", "day": "tuesday", "period": 2,
     "warning": ""},
    {"slug": "f2", "title": "Fractions 2", "sequence": "Fractions", "subject": "Mathématiques",
     "number": 2, "week_number": 9, "monday": "2027-11-01", "day": "tuesday", "period": 2,
     "warning": ""}])"));

  Json carry = body;
  carry["dry_run"] = false;
  const http::Response done = post("/api/planner/carry", carry);
  ASSERT_EQ(done.status, 200) << done.body;
  // Only f1's file is rewritten, because f2 follows it.
  ASSERT_EQ(done.json()["changed"].size(), 1u);  // lesson 2 follows lesson 1
  EXPECT_EQ(done.json()["message"],
            "La séquence « Fractions » a été reprise en 2027–2028 (1 leçon modifiée).");
  EXPECT_EQ(archived().size(), 1u);
  EXPECT_NE(client_->get("/semainier?canton=vd&year=2027&week=8").body.find("data-slug=\"f1\""),
            std::string::npos);
  const http::Response undone = post("/api/planner/undo", {{"changed", done.json()["changed"]}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(bytes("f1"), f1_bytes);

  // Carrying out of 2027 is refused because no 2028–2029 calendar exists. A null dry_run is
  // reported as a missing field, not as a wrong type.
  for (const auto& [change, error] : std::vector<std::pair<Json, std::string>>{
           {{{"year", 2027}}, "Le calendrier 2028–2029 n’est pas encore disponible."},
           {{{"sequences", "Fractions"}}, "Le champ sequences doit être une liste."},
           {{{"sequences", Json::array({"Fractions"})}},
            "Chaque séquence doit être un objet {sequence, subject}."},
           {{{"sequences", Json::array()}},
            "Aucune séquence à reprendre : cochez-en au moins une."},
           {{{"dry_run", "oui"}}, "Le champ dry_run doit valoir true ou false."},
           {{{"dry_run", nullptr}}, "Champ manquant : dry_run"},
       }) {
    Json refused = carry;
    for (const auto& [key, value] : change.items()) refused[key] = value;
    const http::Response response = post("/api/planner/carry", refused);
    EXPECT_EQ(response.status, 400) << refused.dump();
    EXPECT_EQ(response.json()["error"], error);
  }
  // None of the refused carries has touched f1 since the undo.
  EXPECT_EQ(bytes("f1"), f1_bytes);
}

// Lowers the largest file this process may write (a limit that binds root too, unlike file
// modes) for as long as it lives; a write beyond it fails with EFBIG instead of a signal.
class FileSizeLimit {
 public:
  // The old limit is saved first, and SIGXFSZ is ignored before the limit drops, so no write can
  // raise the signal while it has its default handler.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit is restored before the handler, so the default SIGXFSZ handling returns only once
  // writes are unlimited again.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // Not copyable, so exactly one destructor restores the saved limit and handler.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// The disk refuses the long lesson 3 after lesson 1 was written: the reply names both, in the
// shape of a conflict midway, and its "changed" list takes lesson 1 back.
TEST_F(PlannerMovesTest, ADiskFailureMidwayRepliesWhatMovedForTheUndo) {
  lessons::Lesson long_one = lesson({{"title", "Fractions 3"},
                                     {"sequence", "Fractions"},
                                     {"lesson_number", "3"},
                                     {"week_number", "12"},
                                     {"subject", "Mathématiques"}});
  // A 64 KiB objective makes f3's file larger than the 16 KiB limit used below, while f1 stays
  // small enough to be written.
  long_one["launch"]["objective"] = std::string(64 * 1024, 'a');
  put("f3.yaml", long_one);
  const std::string f1 = bytes("f1");
  const std::string f3 = bytes("f3");
  const Json body{{"canton", "vd"},
                  {"year", 2026},
                  {"sequence", "Fractions"},
                  {"subject", "Mathématiques"},
                  {"weeks", 1}};
  http::Response shifted;
  {
    // The limit lives only for this block, so the checks and the undo below write with the saved
    // limit.
    const FileSizeLimit limit(16 * 1024);
    shifted = post("/api/planner/shift", body);
  }
  ASSERT_EQ(shifted.status, 500) << shifted.body;
  const Json reply = shifted.json();
  EXPECT_EQ(reply["ok"], false);
  // A disk failure answers 500 and is not shaped as a revision conflict: it has no "conflict"
  // member.
  EXPECT_FALSE(reply.contains("conflict"));
  EXPECT_EQ(reply["error"],
            "Décalage interrompu : « Fractions 3 » n’a pas pu être enregistrée (disque plein ou "
            "fichier trop grand). Décalées : « Fractions 1 ». Pas décalées : « Fractions 3 ».");
  ASSERT_EQ(reply["changed"].size(), 1u);
  EXPECT_EQ(reply["changed"][0]["slug"], "f1");
  EXPECT_EQ(reply["changed"][0]["revision"], revision("f1"));
  EXPECT_EQ(reply["unchanged"], Json({"f3"}));
  EXPECT_NE(bytes("f1"), f1);
  EXPECT_EQ(bytes("f3"), f3);
  // Exactly the three lesson files remain: the failed write leaves no other file in the lessons
  // folder.
  EXPECT_EQ(lesson_files(), (std::vector<std::string>{"f1.yaml", "f2.yaml", "f3.yaml"}));

  // The partial reply's "changed" list is enough to undo the part that was done.
  const http::Response undone = post("/api/planner/undo", {{"changed", reply["changed"]}});
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(undone.json()["message"], "Déplacement annulé : la leçon a retrouvé sa place.");
  EXPECT_EQ(bytes("f1"), f1);
}

// Undo refuses a body without "changed", an empty list, and an entry whose "before" holds a field
// such as title that no move records. Each gets 400, and f1 stays as it was.
TEST_F(PlannerMovesTest, UndoRefusesWhatNoMoveReplies) {
  const std::string f1 = bytes("f1");
  for (const Json& body : {Json::object(), Json{{"changed", Json::array()}},
                           Json{{"changed",
                                 {{{"slug", "f1"},
                                   {"revision", revision("f1")},
                                   {"before", {{"title", "Autre"}}}}}}}}) {
    const http::Response response = post("/api/planner/undo", body);
    EXPECT_EQ(response.status, 400) << body.dump();
  }
  EXPECT_EQ(bytes("f1"), f1);
}

}  // namespace
}  // namespace velumo::web::testing
