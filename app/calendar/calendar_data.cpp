// The official calendars. Vaud frames its holidays from Saturday (or the first closed day) to
// Sunday, Fribourg from the first to the last closed weekday; each entry follows its canton.

#include "app/calendar/school_calendar.h"

namespace velumo::calendar {
namespace {

constexpr ClosureEntry kVaud2026[] = {
    {"2026-09-21", "2026-09-21", "Lundi du Jeûne"},
    {"2026-10-10", "2026-10-25", "Vacances d’automne"},
    {"2026-12-24", "2027-01-10", "Vacances d’hiver"},
    {"2027-02-06", "2027-02-14", "Relâches"},
    {"2027-03-26", "2027-04-11", "Vacances de Pâques"},
    {"2027-05-06", "2027-05-09", "Pont de l’Ascension"},
    {"2027-05-17", "2027-05-17", "Lundi de Pentecôte"},
};

constexpr ClosureEntry kVaud2027[] = {
    {"2027-09-20", "2027-09-20", "Lundi du Jeûne"},
    {"2027-10-09", "2027-10-24", "Vacances d’automne"},
    {"2027-12-24", "2028-01-09", "Vacances d’hiver"},
    {"2028-02-12", "2028-02-20", "Relâches"},
    {"2028-04-14", "2028-04-30", "Vacances de Pâques"},
    {"2028-05-25", "2028-05-28", "Pont de l’Ascension"},
    {"2028-06-05", "2028-06-05", "Lundi de Pentecôte"},
};

// "Toussaint" 2026 falls on a Sunday and never shows; it stays because it is official data.
constexpr ClosureEntry kFribourg2026[] = {
    {"2026-10-12", "2026-10-23", "Vacances d’automne"},
    {"2026-11-01", "2026-11-01", "Toussaint"},
    {"2026-12-08", "2026-12-08", "Immaculée Conception"},
    {"2026-12-21", "2027-01-01", "Vacances de Noël"},
    {"2027-02-08", "2027-02-12", "Vacances de carnaval"},
    {"2027-03-26", "2027-04-09", "Vacances de Pâques"},
    {"2027-05-06", "2027-05-07", "Pont de l’Ascension"},
    {"2027-05-17", "2027-05-17", "Lundi de Pentecôte"},
    {"2027-05-27", "2027-05-27", "Fête-Dieu"},
};

constexpr ClosureEntry kFribourg2027[] = {
    {"2027-10-18", "2027-10-29", "Vacances d’automne"},
    {"2027-11-01", "2027-11-01", "Toussaint"},
    {"2027-12-08", "2027-12-08", "Immaculée Conception"},
    {"2027-12-20", "2027-12-31", "Vacances de Noël"},
    {"2028-02-28", "2028-03-03", "Vacances de carnaval"},
    {"2028-04-14", "2028-04-28", "Vacances de Pâques"},
    {"2028-05-25", "2028-05-26", "Pont de l’Ascension"},
    {"2028-06-05", "2028-06-05", "Lundi de Pentecôte"},
    {"2028-06-15", "2028-06-15", "Fête-Dieu"},
};

}  // namespace

const std::array<CalendarEntry, 4> CALENDARS{{
    {"vd", 2026, "2026-08-17", "2027-07-02", kVaud2026},
    {"vd", 2027, "2027-08-23", "2028-06-30", kVaud2027},
    {"fr", 2026, "2026-08-27", "2027-07-09", kFribourg2026},
    {"fr", 2027, "2027-08-26", "2028-07-07", kFribourg2027},
}};

}  // namespace velumo::calendar
