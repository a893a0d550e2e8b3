/*
 * Velumo — choix champ par champ entre deux versions d’une fiche.
 *
 *   renderChoices(container, fields, merged, options) draws each field where the two versions
 *     differ: both values side by side, differences within a text marked, and a choice per
 *     field (a group of radio buttons named by the field's French label). Fields that the merge
 *     took from one side by itself are shown as already merged, their choice still open.
 *     options: { oursLabel, theirsLabel, idPrefix }.
 *     Returns { lesson(), pending() }: the lesson with every choice applied, and how many
 *     fields in conflict have no choice yet.
 *   fieldLabel(path) the French label of a dotted path ("Activité 3 · Déroulement").
 *   applyChoices(merged, fields, choices) the lesson `merged` with, for each path of `choices`,
 *     the value of the chosen side ("ours", "theirs" or "base"); a missing value (null) takes
 *     the field away. List entries are removed last, from the end, so that the positions the
 *     other fields name still hold.
 */

const GENERAL = {
  title: "Titre",
  sequence: "Séquence",
  lesson_number: "N° de leçon",
  week_number: "Semaine scolaire",
  subject: "Discipline",
  subdomain: "Sous-domaine",
  level: "Niveau",
  duration: "Durée",
  planning_year: "Année scolaire",
  planning_day: "Jour",
  planning_period: "Période",
  planning_hidden: "Ne pas afficher au semainier",
};
const LAUNCH = {
  previous_link: "Rappel du connu",
  objective: "Objectif",
  task_announcement: "Tâche annoncée",
};
const SUMMARY = {
  key_learnings: "Essentiel",
  challenges: "Points délicats",
  strategies: "Stratégies / aides",
  closing: "Clôture / suite",
};
const ACTIVITY = {
  title: "Titre",
  duration: "Durée",
  procedure: "Déroulement",
  resources: "Ressources",
  exercises: "Exercices",
};
const METACOGNITION = { category: "Catégorie", content: "Contenu" };

export function fieldLabel(path) {
  const keys = path.split(".");
  const [section, second, third] = keys;
  if (section === "general" && keys.length === 2) return GENERAL[second] || second;
  if (section === "launch" && keys.length === 2)
    return "Mise en route · " + (LAUNCH[second] || second);
  if (section === "summary" && keys.length === 2)
    return "Synthèse · " + (SUMMARY[second] || second);
  if ((section === "activities" || section === "metacognition") && /^\d+$/.test(second || "")) {
    const name = section === "activities" ? "Activité " : "Métacognition ";
    const names = section === "activities" ? ACTIVITY : METACOGNITION;
    const head = name + (Number(second) + 1);
    return keys.length === 2 ? head : head + " · " + (names[third] || keys.slice(2).join("."));
  }
  if (section === "activities") return "Activités";
  if (section === "metacognition") return "Métacognition";
  if (section === "version") return "Version du format";
  return path;
}

function parentOf(doc, keys) {
  let at = doc;
  for (let i = 0; i + 1 < keys.length; i += 1) {
    if (at === null || typeof at !== "object") return null;
    const key = Array.isArray(at) ? Number(keys[i]) : keys[i];
    if (!(key in at)) return null;
    at = at[key];
  }
  return at !== null && typeof at === "object" ? at : null;
}

export function applyChoices(merged, fields, choices) {
  const doc = structuredClone(merged);
  const removals = [];
  fields.forEach(function (field) {
    const side = choices[field.path];
    if (!side) return;
    const value = field[side];
    const keys = field.path.split(".");
    const parent = parentOf(doc, keys);
    if (!parent) return;
    const last = keys[keys.length - 1];
    if (Array.isArray(parent)) {
      const index = Number(last);
      if (value === null || value === undefined) removals.push([parent, index]);
      else if (index < parent.length) parent[index] = structuredClone(value);
      else parent.push(structuredClone(value));
    } else if (value === null || value === undefined) {
      delete parent[last];
    } else {
      parent[last] = structuredClone(value);
    }
  });
  removals.reverse().forEach(function ([list, index]) {
    if (index < list.length) list.splice(index, 1);
  });
  return doc;
}

// The words of two texts with the spans that differ marked: the longest common subsequence
// of their words, small enough for the fields of a lesson.
function diffWords(a, b) {
  const x = a.split(/(\s+)/);
  const y = b.split(/(\s+)/);
  if (x.length * y.length > 250000)
    return [[{ text: a, changed: true }], [{ text: b, changed: true }]];
  const table = Array.from({ length: x.length + 1 }, () => new Uint32Array(y.length + 1));
  for (let i = x.length - 1; i >= 0; i -= 1) {
    for (let j = y.length - 1; j >= 0; j -= 1) {
      table[i][j] =
        x[i] === y[j] ? table[i + 1][j + 1] + 1 : Math.max(table[i + 1][j], table[i][j + 1]);
    }
  }
  const left = [];
  const right = [];
  let i = 0;
  let j = 0;
  while (i < x.length || j < y.length) {
    if (i < x.length && j < y.length && x[i] === y[j]) {
      left.push({ text: x[i], changed: false });
      right.push({ text: y[j], changed: false });
      i += 1;
      j += 1;
    } else if (j < y.length && (i === x.length || table[i][j + 1] >= table[i + 1][j])) {
      right.push({ text: y[j], changed: true });
      j += 1;
    } else {
      left.push({ text: x[i], changed: true });
      i += 1;
    }
  }
  return [left, right];
}

function describe(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === "string") return value;
  if (typeof value === "object" && !Array.isArray(value)) {
    return Object.keys(value)
      .map((key) => (ACTIVITY[key] || METACOGNITION[key] || key) + " : " + describe(value[key]))
      .join("\n");
  }
  return JSON.stringify(value);
}

function valueBlock(value, parts, emptyText) {
  const block = document.createElement("span");
  block.className = "merge-value";
  const text = describe(value);
  if (text === null) {
    block.classList.add("merge-absent");
    block.textContent = emptyText;
  } else if (text === "") {
    block.classList.add("merge-absent");
    block.textContent = "(vide)";
  } else if (parts) {
    parts.forEach(function (part) {
      if (part.changed && part.text.trim() !== "") {
        const mark = document.createElement("mark");
        mark.textContent = part.text;
        block.appendChild(mark);
      } else {
        block.appendChild(document.createTextNode(part.text));
      }
    });
  } else {
    block.textContent = text;
  }
  return block;
}

export function renderChoices(container, fields, merged, options) {
  const settings = Object.assign(
    { oursLabel: "Version de ce dossier", theirsLabel: "Autre version", idPrefix: "champ" },
    options || {},
  );
  const choices = {};
  container.textContent = "";
  fields.forEach(function (field, index) {
    const id = settings.idPrefix + "-" + index;
    const label = fieldLabel(field.path);
    const item = document.createElement("fieldset");
    item.className = "merge-field" + (field.auto ? " merge-auto" : " merge-conflict");
    item.dataset.path = field.path;
    const legend = document.createElement("legend");
    legend.id = id + "-label";
    legend.textContent = label;
    item.appendChild(legend);
    if (field.auto) {
      const note = document.createElement("p");
      note.className = "merge-note";
      note.textContent = "Modifié d’un seul côté : déjà fusionné.";
      item.appendChild(note);
    }
    const ours = describe(field.ours);
    const theirs = describe(field.theirs);
    const parts = ours && theirs ? diffWords(ours, theirs) : [null, null];
    const sides = document.createElement("div");
    sides.className = "merge-sides";
    const oursTaken = !(field.auto && JSON.stringify(field.ours) === JSON.stringify(field.base));
    [
      ["ours", settings.oursLabel, field.ours, parts[0], oursTaken],
      ["theirs", settings.theirsLabel, field.theirs, parts[1], !oursTaken],
    ].forEach(function ([side, sideLabel, value, sideParts, checked]) {
      const option = document.createElement("label");
      option.className = "merge-side merge-side-" + side;
      const radio = document.createElement("input");
      radio.type = "radio";
      radio.name = id;
      radio.value = side;
      radio.checked = field.auto ? checked : false;
      radio.addEventListener("change", function () {
        choices[field.path] = side;
        item.classList.add("is-chosen");
      });
      const head = document.createElement("span");
      head.className = "merge-side-label";
      head.appendChild(radio);
      head.appendChild(document.createTextNode(" Garder : " + sideLabel));
      option.appendChild(head);
      option.appendChild(valueBlock(value, sideParts, "(absent de cette version)"));
      sides.appendChild(option);
    });
    item.appendChild(sides);
    if (field.auto) item.classList.add("is-chosen");
    container.appendChild(item);
  });
  return {
    lesson() {
      return applyChoices(merged, fields, choices);
    },
    pending() {
      return fields.filter((field) => !field.auto && !choices[field.path]).length;
    },
  };
}
