#!/usr/bin/python3
"""Velumo against reference readers, on generated lesson files and lesson mutations.

Reading and saving: each generated file (seeded generator below) is read by a YAML 1.1 safe
loader (python3-yaml, yaml.safe_load) and by a running Velumo (the lesson as the editor page
carries it), saved back unchanged through the lesson API (as the editor's script posts it: the
page's lesson, numbers through JavaScript's one number type), then read again by the safe
loader. Velumo must read what the reference reads, refuse what it refuses, and the unchanged
save must give back every value.

Validation: generated mutations of a valid lesson are posted to the lesson API and judged by
python3-jsonschema (Draft202012Validator, formats as annotations); Velumo must accept exactly
what the reference accepts.

Where the two disagree for a reason written down in KNOWN (the reference at fault, or a value
that Velumo refuses on purpose because no save could keep it), the case is counted under that
reason; any other disagreement fails the run.

Usage: /usr/bin/python3 differential.py VELUMO [--files N] [--mutations N] [--seed S] [--verbose]
"""

import argparse
import http.cookiejar
import importlib.metadata
import json
import math
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

try:
    import jsonschema
    import yaml
except ImportError as missing:  # the packages are listed in scripts/install-deps
    print(f"SKIPPED: {missing}")
    sys.exit(0)

SOURCE = pathlib.Path(__file__).resolve().parents[2]
LARGEST_EXACT_INTEGER = 2**53 - 1

# Disagreements that are expected, by name: why the reference and Velumo differ.
KNOWN = {
    "tab-in-plain": "PyYAML refuses a tab inside a plain scalar (\"a\\tb\"), which YAML 1.1 and "
                    "libyaml read as text",
    "bare-tag": "PyYAML resolves a scalar with the non-specific tag \"!\" (\"! 12\") as if it "
                "had no tag (the number 12); YAML 1.1 makes it text, as Velumo does",
    "lone-surrogate": "PyYAML yields a lone surrogate for a \"\\ud800\" escape, which is no "
                      "character; Velumo refuses the file",
    "integral-float": "the editor's JavaScript has one number type: a float with a whole value "
                      "(2.0, -0.0) comes back from an unchanged save as the same number written "
                      "as an integer (2, 0)",
}
# Values that Velumo refuses on purpose, with a message naming the field and the fix: no save
# could write them back as they were read.
REFUSED = {
    "timestamp": "a YAML timestamp (a date or date and time) has no JSON form",
    "non-finite": "an infinity or not-a-number has no JSON form",
    "large-integer": "a whole number beyond 2^53 - 1 is rounded by the editor's JavaScript",
}


# ----------------------------------------------------------------------------- running Velumo

class Velumo:
    """A Velumo in browser mode on a fresh data folder, reached with its launch cookie."""

    READY = re.compile(r"Velumo est prêt : (http://127\.0\.0\.1:\d+)(/bootstrap\?token=\S+)")

    def __init__(self, program):
        self.base = pathlib.Path(tempfile.mkdtemp(prefix="velumo-differential-"))
        self.lessons = self.base / "donnees" / "lessons"
        self.lessons.mkdir(parents=True)
        (self.base / "donnees" / "archives").mkdir()
        home = self.base / "home"
        (self.base / "reglages").mkdir()
        home.mkdir()
        env = dict(os.environ, VELUMO_DATA_DIR=str(self.base / "donnees"),
                   VELUMO_SETTINGS_DIR=str(self.base / "reglages"), HOME=str(home),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                   XDG_CACHE_HOME=str(home / ".cache"))
        self.process = subprocess.Popen([program, "--browser"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        found = {}

        def wait_ready():
            for line in self.process.stdout:
                match = self.READY.search(line)
                if match:
                    found["origin"], found["bootstrap"] = match.group(1), match.group(2)
                    return

        waiter = threading.Thread(target=wait_ready, daemon=True)
        waiter.start()
        waiter.join(60)
        if "origin" not in found:
            self.close()
            raise RuntimeError("velumo n’a pas annoncé son adresse")
        self.origin = found["origin"]
        jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
        self.opener.open(self.origin + found["bootstrap"]).read()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.base, ignore_errors=True)

    def get(self, path):
        try:
            with self.opener.open(self.origin + path) as reply:
                return reply.status, reply.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8", "replace")

    def post(self, path, body_text):
        request = urllib.request.Request(self.origin + path, data=body_text.encode("utf-8"),
                                         headers={"Content-Type": "application/json"})
        try:
            with self.opener.open(request) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"null")

    def read_lesson(self, slug):
        """The lesson as Velumo read it, and its revision; None when the editor will not open it."""
        status, page = self.get("/lesson/" + slug)
        if status == 404:
            return None
        if status != 200:
            raise RuntimeError(f"/lesson/{slug}: {status}")
        match = re.search(r'<script type="application/json" id="editor-data">(.*?)</script>',
                          page, re.S)
        data = json.loads(match.group(1))
        lesson = data["lesson"]
        # The page shows a display name for the sequence; its script posts the one read.
        general = lesson.get("general")
        if isinstance(general, dict):
            if data["sequence_as_read"] is None:
                general.pop("sequence", None)
            else:
                general["sequence"] = data["sequence_as_read"]
        return lesson, data["revision"]


# ------------------------------------------------------------------------ values and numbers

def through_javascript(value):
    """`value` as the editor's script sends it back: every number a double, written as
    JSON.stringify writes it (a whole double below 1e21 as an integer)."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        number = float(value)
        if number.is_integer() and abs(number) < 1e21:
            return int(number)
        return number
    if isinstance(value, list):
        return [through_javascript(v) for v in value]
    return {k: through_javascript(v) for k, v in value.items()}


def same(a, b, loose_numbers=False):
    """Equal values of equal types (True is not 1, 1 is not 1.0); with `loose_numbers`, an int
    and a float of the same value count as equal."""
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if type(a) is not type(b) and not loose_numbers:
            return False
        if isinstance(a, float) and isinstance(b, float):
            if math.isnan(a) or math.isnan(b):
                return math.isnan(a) and math.isnan(b)
            return a == b and math.copysign(1, a) == math.copysign(1, b)
        return a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k], loose_numbers) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y, loose_numbers) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def unfaithful(value):
    """The REFUSED reason of the first value without a faithful JSON form, or None."""
    import datetime
    if isinstance(value, (datetime.date, datetime.datetime)):
        return "timestamp"
    if isinstance(value, float) and not math.isfinite(value):
        return "non-finite"
    if isinstance(value, int) and not isinstance(value, bool) and abs(value) > LARGEST_EXACT_INTEGER:
        return "large-integer"
    if isinstance(value, dict):
        for v in value.values():
            if (reason := unfaithful(v)):
                return reason
    if isinstance(value, list):
        for v in value:
            if (reason := unfaithful(v)):
                return reason
    return None


def has_integral_float(value):
    if isinstance(value, float):
        return math.isfinite(value) and value.is_integer()
    if isinstance(value, dict):
        return any(has_integral_float(v) for v in value.values())
    if isinstance(value, list):
        return any(has_integral_float(v) for v in value)
    return False


def has_surrogate(value):
    if isinstance(value, str):
        return any(0xD800 <= ord(c) <= 0xDFFF for c in value)
    if isinstance(value, dict):
        return any(has_surrogate(k) or has_surrogate(v) for k, v in value.items())
    if isinstance(value, list):
        return any(has_surrogate(v) for v in value)
    return False


# ------------------------------------------------------------------------------ the generator

WORDS = ["Lecture", "fractions", "l’été", "Étape", "yes", "no", "on", "null", "~", "true",
         "12", "012", "0x1F", "1:30", "1.5", "-.5", "2026-01-05", "#titre", "a: b", "- x",
         "« citation »", "🙂", "ça", "tab\there", "  espace", "fin ", "[x]", "{y}", "&a", "*b",
         "!tag", "%", "@", "`", "'", '"', "\\", "|", ">", "=", "<<", ".inf", "x\u2028y",
         "\u0085", "é" * 3, ""]


def text(rng):
    n = rng.randint(0, 4)
    return " ".join(rng.choice(WORDS) for _ in range(n))


def multiline(rng):
    return "\n".join(text(rng) for _ in range(rng.randint(1, 4)))


def dq(value):
    """A double-quoted YAML scalar for `value`."""
    out = []
    for c in value:
        code = ord(c)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x20 or code in (0x7F, 0x85, 0x2028, 0x2029, 0xFEFF):
            out.append(f"\\u{code:04x}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def plain_reads(value):
    """True when `value` written plain after a key reads as that key's value (of any type):
    plain texts that break the file are kept for a few cases only."""
    try:
        read = yaml.safe_load("k: " + value)
    except yaml.YAMLError:
        return "\t" in value  # PyYAML's own fault, counted apart
    return isinstance(read, dict) and list(read) == ["k"]


def scalar(rng, value, indent, features):
    """`value` (a text) as a YAML scalar in one of the styles a hand-written file uses, after a
    key at `indent`; the text may read as something else, which both readers must agree on."""
    style = rng.random()
    if "\n" not in value and style < 0.35 and (plain_reads(value) or rng.random() < 0.1):
        if "\t" in value:
            features.add("tab-in-plain")
        return value  # plain: whatever it resolves to
    if "\n" not in value and style < 0.55:
        return "'" + value.replace("'", "''") + "'"
    if style < 0.8 or any(c in value for c in "\r\x85\u2028\u2029"):
        return dq(value)
    lines = value.split("\n")
    if any(line.startswith(" ") or line.endswith(" ") or "\t" in line for line in lines):
        return dq(value)
    pad = " " * (indent + 2)
    if rng.random() < 0.15 and lines[0]:
        # A procedure pasted with a tab at the start of its first line.
        lines[0] = "\t" + lines[0]
        features.add("tab-led-block")
    header = rng.choice(["|", "|-", "|+", ">", ">-"])
    if header.startswith(">") and len(lines) > 1:
        header = "|" + header[1:]
    body = "\n".join((pad + line) if line else "" for line in lines)
    return header + "\n" + body


def extra_value(rng, features):
    """An extra member's value: the YAML text, written after "key: "."""
    kind = rng.randrange(22)
    if kind == 0:
        features.add("timestamp")
        return rng.choice(["2026-01-05", "2026-01-05 14:30:00", "2026-01-05T14:30:00Z",
                           "2026-1-5 1:02:03.5 +01:00"])
    if kind == 1:
        return "'2026-01-05'"
    if kind == 2:
        return rng.choice([".inf", "-.inf", ".NaN", ".nan", "+.INF"])
    if kind == 3:
        return str(rng.choice([2**53 - 1, 2**53, 2**63, 2**64 - 1, -(2**53), -(2**63)]))
    if kind == 4:
        return rng.choice(["12", "-7", "012", "0x1F", "0b101", "1:30", "190:20:30", "1_000",
                           "+5", "0"])
    if kind == 5:
        return rng.choice(["1.5", "2.0", "-0.0", "1.0e+3", "6.8523015e+5", "685.230_15e+03",
                           "190:20:30.15", "0.1", "1.7976931348623157e+308", "1.0e+400"])
    if kind == 6:
        return rng.choice(["yes", "No", "on", "OFF", "true", "False", "~", "null", ""])
    if kind == 7:
        features.add("bare-tag")
        return rng.choice(["! 12", "! true", "! 2026-01-05"])
    if kind == 8:
        return rng.choice(["!!str 12", "!!int '12'", "!!float '1'", "!!bool 'yes'", "!!null ''"])
    if kind == 9:
        return "[" + ", ".join(rng.choice(["1", "a", "'b'", "yes", "1.5", "~"]) for _ in
                              range(rng.randint(0, 4))) + "]"
    if kind == 10:
        return "{a: 1, b: [x, 'y'], c: {d: ~}}"
    if kind == 11:
        value = rng.choice(["\\ud800", "\\udfff"])
        features.add("lone-surrogate")
        return '"a' + value + 'b"'
    if kind == 12:
        return dq(multiline(rng) + rng.choice(["", "\r\n", "\t", "\u2028", "\x85"]))
    return scalar(rng, text(rng), 0, features)


def lesson_file(rng):
    """The bytes of a generated lesson file and the features it uses."""
    features = set()
    out = []
    if rng.random() < 0.05:
        out.append("%FOO bar baz\n---\n")
    elif rng.random() < 0.05:
        out.append("%YAML 1.1\n---\n")
    if rng.random() < 0.3:
        out.append("# écrit à la main\n")
    sections = []
    general = [("title", text(rng) or "Titre")]
    for key in ["sequence", "lesson_number", "week_number", "subject", "subdomain", "level",
                "duration"]:
        if rng.random() < 0.8:
            general.append((key, text(rng)))
    if rng.random() < 0.2:
        general.append(("planning_year", rng.choice(["2026", "'2026'", "2026.0"])))
    if rng.random() < 0.2:
        general.append(("planning_period", rng.choice(["2", "'2'", "0x2", "02"])))
    if rng.random() < 0.2:
        general.append(("planning_hidden", rng.choice(["yes", "false", "on"])))
    if rng.random() < 0.2:
        general.append(("note", None))

    def block(name, members, values_are_yaml=False):
        lines = [name + ":"]
        for key, value in members:
            if value is None:
                lines.append(f"  {key}: {extra_value(rng, features)}")
            elif values_are_yaml:
                lines.append(f"  {key}: {value}")
            else:
                lines.append(f"  {key}: {scalar(rng, value, 2, features)}")
        return "\n".join(lines) + "\n"

    sections.append(block("general", general))
    sections.append(block("launch", [(k, multiline(rng) if rng.random() < 0.3 else text(rng))
                                     for k in ["previous_link", "objective",
                                               "task_announcement"]]))
    activities = ["activities:"]
    if rng.random() < 0.2:
        activities[0] += " []"
    else:
        for _ in range(rng.randint(0, 3)):
            keys = ["title", "duration", "procedure", "resources", "exercises"]
            first = True
            for key in keys:
                value = multiline(rng) if key == "procedure" else text(rng)
                prefix = "- " if first else "  "
                activities.append(f"{prefix}{key}: {scalar(rng, value, 2, features)}")
                first = False
            if rng.random() < 0.2:
                activities.append(f"  extra: {extra_value(rng, features)}")
        if len(activities) == 1:
            activities[0] += " []"
    sections.append("\n".join(activities) + "\n")
    if rng.random() < 0.3:
        sections.append("summary: &s\n  key_learnings: ''\n  challenges: ''\n  strategies: ''\n"
                        "  closing: ''\nbilan:\n  <<: *s\n  closing: fin\n")
    else:
        sections.append(block("summary", [(k, text(rng)) for k in
                                          ["key_learnings", "challenges", "strategies",
                                           "closing"]]))
    if rng.random() < 0.5:
        sections.append("metacognition:\n- category: " + scalar(rng, text(rng), 2, features) +
                        "\n  content: " + scalar(rng, multiline(rng), 2, features) + "\n")
    if rng.random() < 0.3:
        sections.append("version: " + rng.choice(["1", "2", "'1'", "0"]) + "\n")
    for _ in range(rng.randint(0, 3)):
        sections.append(f"x{rng.randint(0, 99)}: {extra_value(rng, features)}\n")
    rng.shuffle(sections)
    doc = "".join(out) + "".join(sections)
    if rng.random() < 0.1:
        doc = doc.replace("\n", "\r\n")
    data = doc.encode("utf-8")
    if rng.random() < 0.05:
        data = b"\xef\xbb\xbf" + data
    return data, features


# ------------------------------------------------------------------------------- the two runs

class Tally:
    def __init__(self):
        self.cases = 0
        self.agreements = 0
        self.known = {}
        self.refused = {}
        self.failures = []

    def know(self, reason):
        self.known[reason] = self.known.get(reason, 0) + 1

    def refuse(self, reason):
        self.refused[reason] = self.refused.get(reason, 0) + 1


def schema_valid(validator, value):
    return validator.is_valid(value)


def run_files(velumo, validator, rng, count, tally, verbose):
    for i in range(count):
        data, features = lesson_file(rng)
        slug = f"f{i}"
        path = velumo.lessons / (slug + ".yaml")
        path.write_bytes(data)
        tally.cases += 1
        try:
            reference = yaml.safe_load(data)
            reference_error = None
        except yaml.YAMLError as error:
            reference, reference_error = None, str(error)

        def fail(what):
            tally.failures.append(f"fichier {slug}: {what}\n{data!r}")

        read = velumo.read_lesson(slug)
        try:
            if reference_error is not None:
                if read is None:
                    tally.agreements += 1
                elif "tab-in-plain" in features and "cannot start any token" in reference_error:
                    tally.know("tab-in-plain")
                else:
                    fail(f"la référence refuse ({reference_error.splitlines()[0]}), "
                         f"Velumo lit {read[0]!r}")
                continue
            # A lone surrogate escape refuses the file, even where a repeated key hides it
            # from the reference's result.
            if has_surrogate(reference) or ("lone-surrogate" in features and read is None):
                if read is None:
                    tally.know("lone-surrogate")
                else:
                    fail("substitut isolé lu par Velumo")
                continue
            reason = unfaithful(reference)
            expected_valid = schema_valid(validator, json.loads(json.dumps(reference, default=str)))
            if reason is not None:
                if read is None:
                    tally.refuse(reason)
                elif "bare-tag" in features:
                    tally.know("bare-tag")  # "! 2026-01-05" is text, not a date
                else:
                    fail(f"valeur sans forme fidèle ({reason}) lue par Velumo")
                continue
            if read is None:
                if not expected_valid:
                    tally.agreements += 1
                elif "bare-tag" in features:
                    tally.know("bare-tag")
                else:
                    fail("Velumo refuse un fichier que la référence lit et valide")
                continue
            lesson, revision = read
            if not expected_valid:
                if "bare-tag" in features:
                    tally.know("bare-tag")
                else:
                    fail("Velumo ouvre un fichier que la référence juge invalide")
                continue
            if not same(lesson, reference):
                if "bare-tag" in features:
                    tally.know("bare-tag")
                    continue
                fail(f"lectures différentes\n  Velumo: {lesson!r}\n  référence: {reference!r}")
                continue
            # The unchanged save, as the editor's script posts it.
            body = {"lesson": through_javascript(lesson), "slug": slug, "revision": revision}
            status, reply = velumo.post("/api/lessons", json.dumps(body, ensure_ascii=False))
            if status != 200 or reply.get("slug") != slug:
                fail(f"enregistrement refusé: {status} {reply!r}")
                continue
            again = yaml.safe_load(path.read_bytes())
            if same(again, reference):
                tally.agreements += 1
            elif has_integral_float(reference) and same(again, reference, loose_numbers=True):
                tally.know("integral-float")
            else:
                fail(f"valeur changée par l’enregistrement\n  avant: {reference!r}\n"
                     f"  après: {again!r}\n  octets: {path.read_bytes()!r}")
        finally:
            if verbose and tally.failures:
                print(tally.failures[-1], file=sys.stderr)
            for leftover in velumo.lessons.iterdir():
                leftover.unlink()


VALID = {
    "version": 1,
    "general": {"title": "Essai", "sequence": "Seq", "lesson_number": "1", "week_number": "",
                "subject": "Mathématiques", "subdomain": "", "level": "", "duration": "45 min",
                "planning_year": 2026, "planning_day": "monday", "planning_period": 2},
    "launch": {"previous_link": "", "objective": "Comparer", "task_announcement": ""},
    "activities": [{"title": "A", "duration": "10", "procedure": "p", "resources": "r",
                    "exercises": "e"}],
    "summary": {"key_learnings": "", "challenges": "", "strategies": "", "closing": ""},
    "metacognition": [{"category": "c", "content": "x"}],
}

ODD_VALUES = [None, True, False, 0, 1, -1, 2, 2.0, 1.5, -0.0, "", "texte", "2026", [], {},
              ["a"], {"a": 1}, 2**53 - 1, 2**53, 2**63, 2**64 - 1, 2**64, 10**30, -(2**63) - 1,
              1e300, "monday"]


def all_paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for key, member in value.items():
            yield from all_paths(member, prefix + (key,))
    elif isinstance(value, list):
        for index, member in enumerate(value):
            yield from all_paths(member, prefix + (index,))


def mutate(rng, document):
    doc = json.loads(json.dumps(document))
    for _ in range(rng.randint(1, 3)):
        paths = list(all_paths(doc))
        path = rng.choice(paths)
        parent = doc
        for step in path[:-1]:
            parent = parent[step]
        action = rng.randrange(4)
        if not path:
            if action == 0:
                doc = rng.choice(ODD_VALUES)
                return doc
            continue
        if action == 0 and isinstance(parent, dict):
            del parent[path[-1]]
        elif action == 1 and isinstance(parent, dict):
            parent["extra" + str(rng.randint(0, 9))] = rng.choice(ODD_VALUES)
        elif action == 2 and isinstance(parent, list):
            parent.append(rng.choice(ODD_VALUES + [dict(VALID["activities"][0])]))
        else:
            parent[path[-1]] = rng.choice(ODD_VALUES)
        if not isinstance(doc, (dict, list)):
            return doc
    return doc


def run_mutations(velumo, validator, rng, count, tally, verbose):
    for i in range(count):
        doc = mutate(rng, VALID)
        tally.cases += 1
        reference = validator.is_valid(doc)
        body = json.dumps({"lesson": doc, "slug": None})
        status, reply = velumo.post("/api/lessons", body)
        accepted = status == 200
        if status not in (200, 400):
            tally.failures.append(f"mutation {i}: réponse {status} {reply!r}")
        elif accepted == reference:
            tally.agreements += 1
        elif reference and unfaithful(doc) == "large-integer":
            tally.refuse("large-integer")
        else:
            tally.failures.append(f"mutation {i}: référence {'valide' if reference else 'invalide'}"
                                  f", Velumo {status} {reply!r}\n{body}")
            if verbose:
                print(tally.failures[-1], file=sys.stderr)
        for leftover in velumo.lessons.iterdir():
            leftover.unlink()


def report(title, tally):
    print(f"{title}: {tally.cases} cas, {tally.agreements} accords")
    for reason, count in sorted(tally.refused.items()):
        print(f"  refusés à dessein ({reason}, {count}): {REFUSED[reason]}")
    for reason, count in sorted(tally.known.items()):
        print(f"  différences connues ({reason}, {count}): {KNOWN[reason]}")
    print(f"  désaccords: {len(tally.failures)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velumo")
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--mutations", type=int, default=200)
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    schema = json.loads((SOURCE / "schema" / "lesson.schema.json").read_text("utf-8"))
    validator = jsonschema.Draft202012Validator(schema)  # no format checker: annotations
    velumo = Velumo(args.velumo)
    try:
        files, mutations = Tally(), Tally()
        run_files(velumo, validator, random.Random(args.seed), args.files, files, args.verbose)
        run_mutations(velumo, validator, random.Random(args.seed + 1), args.mutations, mutations,
                      args.verbose)
    finally:
        velumo.close()
    print(f"graine {args.seed} ; PyYAML {yaml.__version__} ({pathlib.Path(yaml.__file__).parent}), "
          f"jsonschema {importlib.metadata.version('jsonschema')} "
          f"({pathlib.Path(jsonschema.__file__).parent})")
    report("Fichiers lus, enregistrés sans changement et relus", files)
    report("Mutations validées", mutations)
    failures = files.failures + mutations.failures
    for failure in failures[:10]:
        print("\n" + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
