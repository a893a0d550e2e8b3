#!/usr/bin/env python3
"""Fills a running Velumo with a realistic set of lessons, through its own lesson API.

Usage:
  seed_lessons.py URL [--data-dir DIR]

URL is the server's address, or the bootstrap address that `velumo --browser` prints (its
launch cookie is then picked up first). With --data-dir, two unreadable files are also placed
in DIR/lessons, so that the home page shows how it reports them.
"""

import argparse
import http.cookiejar
import json
import pathlib
import sys
import urllib.parse
import urllib.request

EMPTY = {
    "version": 1,
    "general": {"title": "", "sequence": "", "lesson_number": "", "week_number": "",
                "subject": "", "subdomain": "", "level": "", "duration": ""},
    "launch": {"previous_link": "", "objective": "", "task_announcement": ""},
    "activities": [],
    "summary": {"key_learnings": "", "challenges": "", "strategies": "", "closing": ""},
    "metacognition": [],
}

# (subject, subdomain, sequence, [titles in order]); an empty sequence makes lone lessons.
PLAN = [
    ("Français", "Module", "Dictée", ["Les accords dans le groupe nominal",
                                      "Le pluriel des noms en -al", "Les homophones a / à",
                                      "Dictée bilan"]),
    ("Français", "Parcours", "Parcours lecture : Le Petit Prince",
     ["Découverte de la couverture", "Le renard et l’apprivoisement", "Le vaniteux et le buveur",
      "Débat : qu’est-ce qu’un ami ?", "Carnet de lecture"]),
    ("Français", "", "", ["Dictée", "Poésie : « Le cancre » de Prévert"]),
    ("Allemand", "", "Lecture", ["Ein Tag in Berlin", "Meine Familie"]),
    ("Français", "Module", "Lecture", ["Lire un texte documentaire"]),
    ("Anglais", "", "My town", ["Places in town", "Asking the way", "My dream town"]),
    ("Mathématiques", "Nombres", "", ["S2 · L1 Les fractions : partager", "S2 · L2 Demis et quarts",
                                      "S2 · L3 Comparer des fractions",
                                      "S2 · L4 Fractions sur la droite numérique"]),
    ("Mathématiques", "Espace", "Géométrie", ["Les angles", "Symétrie axiale", "Le cercle"]),
    ("Mathématiques", "Grandeurs", "Bases", ["Mesurer des longueurs", "Convertir les unités"]),
    ("Sciences de la nature", "Corps humain", "Le corps humain",
     ["Le squelette", "Les muscles", "La digestion", "La respiration"]),
    ("Histoire", "", "Les Lacustres", ["Vivre au bord du lac", "Les outils", "Visite au Laténium"]),
    ("Géographie", "", "Le canton de Vaud", ["Les districts", "Le Léman", "Lire une carte"]),
    ("Musique", "", "Chant", ["Le canon", "Chanson d’automne"]),
    ("Arts visuels", "", "", ["Autoportrait à la manière d’Arcimboldo"]),
    ("Éducation physique", "", "", ["Course d’orientation"]),
]


def lesson(subject, subdomain, sequence, number, title):
    document = json.loads(json.dumps(EMPTY))
    general = document["general"]
    general.update({"title": title, "sequence": sequence, "subject": subject,
                    "subdomain": subdomain, "level": "7H", "duration": "45 min"})
    if sequence:
        general["lesson_number"] = str(number)
        general["week_number"] = str(5 + number)
        general["planning_year"] = "2026"
    document["launch"]["objective"] = "Objectif de la leçon « " + title + " »."
    document["activities"].append({"title": "Mise en route", "duration": "10 min",
                                   "procedure": "Rappel collectif.", "resources": "Tableau",
                                   "exercises": ""})
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url")
    parser.add_argument("--data-dir", type=pathlib.Path)
    args = parser.parse_args()

    parts = urllib.parse.urlsplit(args.url)
    origin = parts.scheme + "://" + parts.netloc
    opener = urllib.request.build_opener(
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    if parts.path == "/bootstrap":
        opener.open(args.url).read()

    count = 0
    for subject, subdomain, sequence, titles in PLAN:
        for number, title in enumerate(titles, start=1):
            body = json.dumps({"lesson": lesson(subject, subdomain, sequence, number, title)})
            request = urllib.request.Request(
                origin + "/api/lessons", data=body.encode("utf-8"), method="POST",
                headers={"Content-Type": "application/json", "Origin": origin})
            reply = json.loads(opener.open(request).read())
            if not reply.get("ok"):
                sys.exit("refused: " + title + ": " + json.dumps(reply, ensure_ascii=False))
            count += 1

    if args.data_dir:
        lessons = args.data_dir / "lessons"
        (lessons / "Notes.yaml").write_text("general:\n  title: Notes\n", encoding="utf-8")
        (lessons / "brouillon.yaml").write_text("general: [titre: \n", encoding="utf-8")
    print(count, "leçons créées")


if __name__ == "__main__":
    main()
