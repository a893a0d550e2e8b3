// Made-up lesson collections: French texts assembled from word lists by a seeded generator
// whose sequence of numbers is fixed by this file alone (no standard distribution, whose
// results differ between library versions).

#include "bench/corpus.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "app/lessons/lesson_store.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using velumo::lessons::Lesson;
using List = std::vector<std::string_view>;

// A deterministic generator: the state depends only on the seed and on how many times next has
// been called. Every later value, and so every later byte of the corpus, shifts if a call to any
// of its methods is added, removed or reordered.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // splitmix64
  std::uint64_t next() {
    // The state advances before mixing, and the next two lines only scramble that new state into
    // the returned value.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number from `low` to `high`, both included.
  int between(int low, int high) {
    // The span is high - low + 1. For example, between(5, 12) takes next() % 8, which gives 0 to
    // 7, then adds 5 for 5 to 12. The caller must pass high >= low.
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // chance(40) draws 1 to 100 and is true for the 40 values 1 to 40.
  bool chance(int percent) { return between(1, 100) <= percent; }
  // The list must not be empty, since the index is next() % size. make_lesson checks subdomains
  // before picking from them.
  std::string_view pick(const List& list) { return list[next() % list.size()]; }

 private:
  std::uint64_t state_;
};

// One school subject's word lists. Its topics become sequence names and its notions fill titles,
// sentences and objectives.
struct Subject {
  std::string_view name;
  List subdomains;  // empty: none written
  List topics;      // sequence themes
  List notions;     // what activities work on
};

// Built once on first call and returned by reference, so the string_views in every List point at
// literals that live as long as the program. write_corpus picks entries by index and
// two_page_lesson takes index 3, so reordering or adding entries changes the corpus for every
// seed.
const std::vector<Subject>& subjects() {
  static const std::vector<Subject> all = {
      {"Français",
       {},
       {"Parcours lecture : le conte merveilleux", "Projet d’écriture : la lettre au maire",
        "Module grammaire : les compléments du verbe", "Parcours lecture : la fable",
        "Module orthographe : les accords dans le groupe nominal",
        "Projet oral : l’exposé documentaire", "Module conjugaison : le passé composé"},
       {"le schéma narratif", "les accords du participe passé", "la ponctuation du dialogue",
        "les connecteurs temporels", "le champ lexical de la peur", "la morale de la fable",
        "les pronoms de reprise", "la structure de la lettre", "le présent de narration"}},
      {"Allemand",
       {"Oral", "Écrit"},
       {"Meine Familie", "Im Supermarkt", "Mein Schultag", "Das Wetter und die Jahreszeiten"},
       {"le vocabulaire de la famille", "les verbes modaux", "la place du verbe conjugué",
        "les nombres jusqu’à cent", "l’accusatif", "les jours de la semaine"}},
      {"Anglais",
       {"Compréhension", "Expression"},
       {"My town", "Food and drinks", "Holidays abroad", "Sports and hobbies"},
       {"le présent simple", "les questions en do/does", "le vocabulaire de la ville",
        "les prépositions de lieu", "le prétérit des verbes réguliers"}},
      {"Mathématiques",
       {"Nombres", "Grandeurs et mesures", "Espace", "Fonctions"},
       {"Les fractions", "Proportionnalité et pourcentages", "Aires et périmètres",
        "Les nombres relatifs", "Équations du premier degré", "Symétries et transformations",
        "Statistiques et diagrammes"},
       {"les fractions équivalentes", "le calcul de l’aire d’un triangle", "la règle de trois",
        "les pourcentages d’augmentation", "le plan cartésien", "la résolution d’équations",
        "la moyenne et la médiane", "les angles alternes-internes"}},
      {"Sciences de la nature",
       {"Vivant", "Matière", "Énergie"},
       {"Le cycle de l’eau", "La digestion", "Les états de la matière", "Les chaînes alimentaires",
        "L’électricité"},
       {"l’évaporation et la condensation", "le rôle des enzymes", "la dissolution du sel",
        "les producteurs et les consommateurs", "le circuit électrique simple",
        "la mesure de la température"}},
      {"Histoire",
       {},
       {"Le Moyen Âge en Suisse romande", "La Réforme à Genève et Lausanne",
        "La révolution industrielle", "Les Helvètes et les Romains"},
       {"la vie dans un château", "l’organisation d’une ville médiévale",
        "les sources écrites et les sources matérielles", "la chronologie des événements",
        "le travail des enfants dans les fabriques"}},
      {"Géographie",
       {},
       {"Habiter une commune vaudoise", "Les Alpes : tourisme et environnement",
        "Se déplacer en Suisse", "L’eau, une ressource à partager"},
       {"la lecture de carte", "les échelles", "les réseaux de transport",
        "les paysages de montagne", "la répartition de la population"}},
      {"Musique",
       {},
       {"Chanter en chœur", "Les familles d’instruments", "Rythmes du monde"},
       {"la pulsation", "les nuances", "le canon à deux voix", "les instruments à vent"}},
      {"Arts visuels",
       {},
       {"Portraits et autoportraits", "La couleur chez les impressionnistes", "Volumes en argile"},
       {"les couleurs complémentaires", "le cadrage", "la perspective", "le modelage"}},
      {"Éducation physique",
       {},
       {"Jeux de balle collectifs", "Agrès : rouler et sauter", "Course d’orientation"},
       {"la passe à deux mains", "l’équilibre sur le banc",
        "la lecture de la carte "
        "d’orientation",
        "l’échauffement articulaire"}},
  };
  return all;
}

// These lists are read only through Random::pick. Their order and length enter the generated
// bytes, so editing one changes every corpus.
const List kDays = {"monday", "tuesday", "wednesday", "thursday", "friday"};
const List kLevels = {"5H", "6H", "7H", "8H", "9H", "10H", "11H"};
const List kDurations = {"45 min", "50 min", "2 × 45 min", "90 min"};
const List kActivityDurations = {"5 min", "10 min", "15 min", "20 min", "25 min"};
const List kGroups = {"Les élèves",
                      "En groupes de trois, les élèves",
                      "Par deux, les élèves",
                      "Individuellement, les élèves",
                      "Tous ensemble, les élèves",
                      "En demi-classe, les élèves"};
const List kVerbs = {"observent", "comparent",   "décrivent",  "classent",
                     "résument",  "reformulent", "justifient", "présentent",
                     "relisent",  "analysent",   "illustrent", "vérifient"};
const List kEndings = {"à l’aide du document distribué.",
                       "puis mettent en commun leurs réponses au tableau.",
                       "avant de comparer leur travail avec celui d’un camarade.",
                       "et notent les mots-clés dans leur cahier.",
                       "en utilisant les exemples vus la semaine passée.",
                       "pendant que l’enseignant·e circule et relance les groupes en difficulté.",
                       "et préparent une question pour la discussion finale.",
                       "sur une affiche qui restera au mur de la classe."};
const List kTeacher = {"L’enseignant·e rappelle la consigne et montre un exemple au tableau.",
                       "L’enseignant·e distribue les fiches et précise le temps disponible.",
                       "Mise en commun : deux groupes présentent, les autres complètent.",
                       "L’enseignant·e note les erreurs fréquentes pour y revenir en fin de leçon.",
                       "Différenciation : une fiche d’aide est à disposition sur le bureau.",
                       "Les élèves rapides prennent une carte défi dans la boîte."};
const List kActivityNames = {"Mise en route",  "Découverte",          "Recherche en groupes",
                             "Mise en commun", "Entraînement",        "Institutionnalisation",
                             "Jeu de rôle",    "Lecture silencieuse", "Exercices d’application",
                             "Bilan"};
const List kResources = {"Fiche élève",        "Tableau blanc interactif", "Manuel p. 34 à 37",
                         "Cartes plastifiées", "Ordinateurs portables",    "Affiches A3",
                         "Dictionnaires",      "Matériel de mesure",       "Enregistrement audio"};
const List kCategories = {"Ce que j’ai appris", "Ce qui m’a aidé", "Ce qui reste difficile",
                          "Ma stratégie", "Pour la prochaine fois"};

// Four picks, always in the same order: group, verb, one of the subject's notions, then ending.
std::string sentence(Random& r, const Subject& s) {
  std::string out(r.pick(kGroups));
  out += ' ';
  out += r.pick(kVerbs);
  out += ' ';
  out += r.pick(s.notions);
  out += ' ';
  out += r.pick(kEndings);
  return out;
}

// The count is drawn once in the loop's initialiser. (1, 2) gives one or two sentences, and (1, 1)
// always gives one.
std::string paragraph(Random& r, const Subject& s, int low, int high) {
  std::string out;
  for (int i = 0, n = r.between(low, high); i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += sentence(r, s);
  }
  return out;
}

// Numbered steps, one a line, some followed by a teacher's note.
std::string procedure(Random& r, const Subject& s, int low, int high) {
  std::string out;
  for (int i = 1, n = r.between(low, high); i <= n; ++i) {
    if (!out.empty()) out += '\n';
    out += std::to_string(i) + ". " + sentence(r, s);
    if (r.chance(40)) {
      out += '\n';
      out += r.pick(kTeacher);
    }
  }
  return out;
}

// One activity object. A step range of (4, 4) fixes the procedure at four numbered steps.
Lesson activity(Random& r, const Subject& s, int low_steps, int high_steps) {
  Lesson a = Lesson::object();
  a["title"] = std::string(r.pick(kActivityNames)) + " : " + std::string(r.pick(s.notions));
  a["duration"] = r.pick(kActivityDurations);
  a["procedure"] = procedure(r, s, low_steps, high_steps);
  a["resources"] = std::string(r.pick(kResources)) + ", " + std::string(r.pick(kResources));
  // Empty 40 times in 100, otherwise of the form "Exercices 3 à 14, p. 87".
  a["exercises"] = r.chance(60) ? "Exercices " + std::to_string(r.between(1, 9)) + " à " +
                                      std::to_string(r.between(10, 20)) + ", p. " +
                                      std::to_string(r.between(20, 140))
                                : std::string();
  return a;
}

// Where lesson 1 of a sequence sits on the planner. Left unplaced, it writes no planning fields.
struct Planning {
  bool placed = false;
  int year = 2026;
  int week = 0;
  std::string_view day;
  int period = 0;
};

// Starts from EMPTY_LESSON and fills it in. The notion is drawn once and reused in both the title
// and the objective.
Lesson make_lesson(Random& r, const Subject& s, std::string_view topic, int sequence_index,
                   int number, int count, const Planning& planning, bool title_names_sequence) {
  Lesson lesson = velumo::lessons::EMPTY_LESSON;
  Lesson& general = lesson["general"];
  const std::string notion(r.pick(s.notions));
  if (title_names_sequence) {
    // The sequence and number come from the title alone ("S4 · L2 …").
    general["title"] =
        "S" + std::to_string(sequence_index) + " · L" + std::to_string(number) + " " + notion;
  } else {
    // For example, topic "Les fractions (2007)" with notion "la règle de trois" gives "Les
    // fractions (2007) – la règle de trois".
    general["title"] = std::string(topic) + " – " + notion;
    general["sequence"] = topic;
    // A quarter of the numbers are written as "2/8" (number/count), the rest as "2".
    general["lesson_number"] = r.chance(25) ? std::to_string(number) + "/" + std::to_string(count)
                                            : std::to_string(number);
  }
  general["subject"] = s.name;
  if (!s.subdomains.empty()) general["subdomain"] = r.pick(s.subdomains);
  general["level"] = r.pick(kLevels);
  general["duration"] = r.pick(kDurations);
  // Only lesson 1 carries the week, year, day and period. Because of the else-if, the chance(3)
  // draw happens only for later lessons, so lesson 1 consumes no number here.
  if (number == 1 && planning.placed) {
    general["week_number"] = std::to_string(planning.week);
    general["planning_year"] = std::to_string(planning.year);
    general["planning_day"] = planning.day;
    general["planning_period"] = std::to_string(planning.period);
  } else if (number > 1 && r.chance(3)) {
    general["planning_hidden"] = true;
  }

  Lesson& launch = lesson["launch"];
  launch["previous_link"] = paragraph(r, s, 1, 2);
  launch["objective"] = "Être capable d’expliquer " + notion + " et de l’utiliser dans une " +
                        "situation nouvelle, seul·e puis en groupe.";
  launch["task_announcement"] = paragraph(r, s, 1, 1);

  // Three to eight activities, each with two to five steps.
  for (int i = 0, n = r.between(3, 8); i < n; ++i) {
    lesson["activities"].push_back(activity(r, s, 2, 5));
  }
  // A lesson gets either metacognition entries (60 in 100) or a summary, never both.
  if (r.chance(60)) {
    for (int i = 0, n = r.between(2, 4); i < n; ++i) {
      lesson["metacognition"].push_back(
          Lesson{{"category", r.pick(kCategories)}, {"content", paragraph(r, s, 1, 2)}});
    }
  } else {
    Lesson& summary = lesson["summary"];
    summary["key_learnings"] = paragraph(r, s, 1, 2);
    summary["challenges"] = paragraph(r, s, 1, 1);
    summary["strategies"] = paragraph(r, s, 1, 1);
    summary["closing"] = "Prochaine leçon : " + std::string(r.pick(s.notions)) + ".";
  }
  return lesson;
}

// Binary mode writes the dumped bytes unchanged. Closing before the check makes a failed flush
// throw with the path.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Files that list as invalid rows, in turn: YAML that does not parse, a title that is not a
// text, and a name outside the slug pattern.
void write_invalid(const fs::path& dir, std::size_t index) {
  const std::string n = std::to_string(index);
  // The kind cycles with the index: 0, 3, 6… give broken YAML, 1, 4… a numeric title, and 2, 5… a
  // name with spaces and capitals holding an empty lesson. The index in each name keeps the files
  // apart.
  switch (index % 3) {
    case 0:
      write_bytes(dir / ("brouillon-casse-" + n + ".yaml"),
                  "general:\n  title: [Brouillon interrompu\n  sequence: \"x\n");
      break;
    case 1:
      write_bytes(dir / ("titre-numerique-" + n + ".yaml"),
                  "version: 1\ngeneral:\n  title: 42\nlaunch: {}\nactivities: []\nsummary: {}\n");
      break;
    default:
      write_bytes(dir / ("Notes de cours " + n + ".yaml"),
                  velumo::lessons::LessonStore::dump(velumo::lessons::EMPTY_LESSON));
      break;
  }
}

}  // namespace

// Uses its own generator with seed 7, so this lesson is identical in every corpus and can be
// rebuilt without reading a file. The activities from make_lesson are discarded and replaced by
// five of exactly four steps.
Lesson two_page_lesson() {
  Random r(7);
  const Subject& s = subjects()[3];
  Planning none;
  Lesson lesson = make_lesson(r, s, s.topics[0], 1, 1, 8, none, false);
  lesson["activities"] = Lesson::array();
  for (int i = 0; i < 5; ++i) lesson["activities"].push_back(activity(r, s, 4, 4));
  return lesson;
}

CorpusInfo write_corpus(const fs::path& lessons_dir, std::size_t lessons, std::uint64_t seed) {
  fs::create_directories(lessons_dir);
  Random r(seed);
  CorpusInfo info;
  // For example, 300 lessons give 3 invalid and 297 valid files, while 50 lessons give 1 invalid
  // and 49 valid.
  const std::size_t invalid = std::max<std::size_t>(1, lessons / 100);
  // Without this guard, lessons <= invalid would wrap the unsigned subtraction.
  const std::size_t valid = lessons > invalid ? lessons - invalid : 0;
  std::set<std::string> taken;
  std::map<int, std::size_t> per_week;  // placed lessons per school week of 2026
  // Per-subject counter starting at 1. It supplies the "S" number and the year suffix of each
  // topic.
  std::vector<int> next_sequence_index(subjects().size(), 1);

  // The two-page lesson comes first so that every corpus has it.
  {
    const std::string bytes = velumo::lessons::LessonStore::dump(two_page_lesson());
    // The slug is fixed rather than slugified. It counts toward the valid lessons and is reserved
    // in taken before any generated slug.
    info.two_page_slug = "fiche-longue-fractions";
    write_bytes(lessons_dir / (info.two_page_slug + ".yaml"), bytes);
    taken.insert(info.two_page_slug);
    info.slugs.push_back(info.two_page_slug);
  }

  // Whole sequences are written until the valid count is reached. The last one is shortened by
  // count.
  while (info.slugs.size() < valid) {
    const std::size_t subject_index = r.next() % subjects().size();
    const Subject& s = subjects()[subject_index];
    const int sequence_index = next_sequence_index[subject_index]++;
    const std::string topic =
        std::string(r.pick(s.topics)) + " (" + std::to_string(2006 + sequence_index % 20) + ")";
    // From 5 to 12, capped at what is still missing. With 3 lessons left, the sequence has 3
    // lessons.
    const int count = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(r.between(5, 12)), valid - info.slugs.size()));
    Planning planning;
    // Every field is drawn even for an unplaced sequence, so each sequence consumes the same
    // number of draws here.
    planning.placed = r.chance(80);
    planning.year = r.chance(85) ? 2026 : 2027;
    planning.week = r.between(1, 30);
    planning.day = r.pick(kDays);
    planning.period = r.between(1, 8);
    const bool title_names_sequence = r.chance(10);

    for (int number = 1; number <= count; ++number) {
      const Lesson lesson =
          make_lesson(r, s, topic, sequence_index, number, count, planning, title_names_sequence);
      std::string slug = velumo::lessons::slugify(lesson["general"]["title"].get<std::string>());
      // On a clash, the first free suffix from 2 is appended. If "x" and "x-2" are taken, the slug
      // becomes "x-3".
      if (taken.contains(slug)) {
        for (int k = 2;; ++k) {
          std::string candidate = slug + "-" + std::to_string(k);
          if (!taken.contains(candidate)) {
            slug = std::move(candidate);
            break;
          }
        }
      }
      taken.insert(slug);
      write_bytes(lessons_dir / (slug + ".yaml"), velumo::lessons::LessonStore::dump(lesson));
      info.slugs.push_back(slug);
      // The lessons of a placed 2026 sequence are counted in consecutive weeks from lesson 1's
      // week, up to week 36. Week 28 with 12 lessons counts lessons 1 to 9 in weeks 28 to 36 and
      // leaves out lessons 10 to 12.
      if (planning.placed && planning.year == 2026 && planning.week + number - 1 <= 36) {
        ++per_week[planning.week + number - 1];
      }
      // Lesson 2 of the first placed sequence that has a sequence field. The "/new" values are
      // taken from that same lesson.
      if (planning.placed && number == 2 && !title_names_sequence && info.open_slug.empty()) {
        info.open_slug = slug;
        info.new_sequence = topic;
        info.new_subject = s.name;
        const Lesson& general = lesson["general"];
        info.new_subdomain = general.contains("subdomain") ? general["subdomain"] : "";
      }
    }
  }
  // write_invalid draws nothing from r, so the invalid files never change the valid ones.
  for (std::size_t i = 0; i < invalid; ++i) write_invalid(lessons_dir, i);

  // The map runs through weeks in ascending order and the comparison is strict, so a tie keeps the
  // earliest week. If nothing was placed, busy_week stays 1 with 0 lessons. busy_year keeps its
  // default, which matches the 2026 filter above.
  for (const auto& [week, count] : per_week) {
    if (count > info.busy_week_lessons) {
      info.busy_week = week;
      info.busy_week_lessons = count;
    }
  }
  // Falls back to the two-page lesson, which is always first in slugs.
  if (info.open_slug.empty()) info.open_slug = info.slugs.front();
  info.invalid = invalid;
  info.files = info.slugs.size() + invalid;
  return info;
}

std::size_t write_archives(const fs::path& archives_dir, const fs::path& lessons_dir,
                           const CorpusInfo& corpus, std::size_t acts, std::uint64_t seed) {
  fs::create_directories(archives_dir);
  // The seed is mixed with a constant so that the archive draws differ from the corpus draws for
  // the same seed.
  Random r(seed ^ 0xA5C1u);
  using namespace std::chrono;
  sys_seconds when = sys_days(2021y / August / 23) + hours(7);
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < acts; ++i) {
    // Each act comes at least one minute after the previous one, so stamps strictly increase.
    // Folder names are therefore distinct and sort in time order.
    when += minutes(r.between(1, 9)) + seconds(r.between(0, 59));
    const year_month_day day(floor<days>(when));
    const hh_mm_ss<seconds> time(when - floor<days>(when));
    char stamp[40];
    // The stamp has the form YYYYMMDD-HHMMSS-NNNNNN, where the last six digits are drawn. It fits
    // in 40 bytes.
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02ld%02ld%02ld-%06d",
                  static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()), r.between(0, 999999));
    // The source must still exist in lessons_dir, so this must be called before any of those
    // lessons is removed.
    const std::string& source = corpus.slugs[r.next() % corpus.slugs.size()];
    const bool deletion = r.chance(3);
    const fs::path folder =
        archives_dir / (std::string(deletion ? "suppression-" : "modification-") + stamp);
    fs::create_directory(folder);
    // A deletion stores a live lesson's bytes under "ancienne-N", a name absent from lessons_dir.
    // N counts up from 1, and its final value is what the function returns.
    const std::string slug = deletion ? "ancienne-" + std::to_string(++deleted) : source;
    fs::copy_file(lessons_dir / (source + ".yaml"), folder / (slug + ".yaml"));
  }
  return deleted;
}

}  // namespace bench
