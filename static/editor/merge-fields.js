// The fields of a merge as the editor shows them: each field changed on both sides is a group
// of radio buttons named by the field's label ("Niveau", "Activité 3 · Déroulement"), the
// teacher's version chosen until another is; the fields taken from one side alone are listed
// as already merged.
import { fieldFor, fieldLabel } from "./errors.js";

const SECTION_LABELS = {
  general: "Informations générales",
  launch: "Mise en projet",
  summary: "Synthèse",
};

export function labelFor(path) {
  const field = fieldFor(path);
  if (field) return fieldLabel(field);
  const parts = path.split(".");
  if ((parts[0] === "activities" || parts[0] === "metacognition") && /^\d+$/.test(parts[1])) {
    const record = (parts[0] === "activities" ? "Activité " : "Rubrique ") + (Number(parts[1]) + 1);
    return parts.length === 2 ? record : record + " · " + parts.slice(2).join(".");
  }
  return (
    (SECTION_LABELS[parts[0]] ? SECTION_LABELS[parts[0]] + " · " : "") + parts.slice(1).join(".") ||
    path
  );
}

// A value as one line of text: a record shows its texts one after the other.
export function valueText(value) {
  if (value === null || value === undefined) return "(absent)";
  if (typeof value === "string") return value === "" ? "(vide)" : value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) return value.map(valueText).join(" · ");
  return Object.keys(value)
    .map(function (key) {
      return valueText(value[key]);
    })
    .filter(function (text) {
      return text !== "(vide)";
    })
    .join(" · ");
}

function option(name, side, title, value, checked) {
  const label = document.createElement("label");
  label.className = "merge-option";
  const input = document.createElement("input");
  input.type = "radio";
  input.name = name;
  input.value = side;
  input.checked = checked;
  const heading = document.createElement("span");
  heading.className = "merge-side";
  heading.textContent = title;
  const text = document.createElement("span");
  text.className = "merge-value";
  text.textContent = valueText(value);
  label.append(input, heading, text);
  return label;
}

// Fills `container`; returns {choices()}: {path: "ours" | "theirs"} for every field in conflict.
export function render(container, fields) {
  const groups = [];
  const merged = [];
  fields.forEach(function (field, index) {
    if (field.auto) {
      merged.push(field);
      return;
    }
    const group = document.createElement("fieldset");
    group.className = "merge-field";
    const legend = document.createElement("legend");
    legend.textContent = labelFor(field.path);
    group.appendChild(legend);
    const name = "merge-choice-" + index;
    group.appendChild(option(name, "ours", "Votre version", field.ours, true));
    group.appendChild(option(name, "theirs", "Version modifiée ailleurs", field.theirs, false));
    container.appendChild(group);
    groups.push({ path: field.path, group: group });
  });
  if (merged.length) {
    const heading = document.createElement("p");
    heading.className = "merge-auto-title";
    heading.textContent = "Déjà fusionnés :";
    const list = document.createElement("ul");
    list.className = "merge-auto";
    merged.forEach(function (field) {
      const item = document.createElement("li");
      const fromOurs = JSON.stringify(field.ours) !== JSON.stringify(field.base);
      item.textContent =
        labelFor(field.path) +
        " — " +
        (fromOurs ? "votre version" : "version modifiée ailleurs") +
        " : " +
        valueText(fromOurs ? field.ours : field.theirs);
      list.appendChild(item);
    });
    container.append(heading, list);
  }
  return {
    choices: function () {
      const chosen = {};
      groups.forEach(function (entry) {
        const checked = entry.group.querySelector("input:checked");
        chosen[entry.path] = checked ? checked.value : "ours";
      });
      return chosen;
    },
  };
}
