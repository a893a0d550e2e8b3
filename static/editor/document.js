// The lesson document that the editor posts: the loaded lesson with the form written over it.
import { current } from "./state.js";

const PLANNING_FIELDS = ["planning_year", "planning_day", "planning_period", "planning_hidden"];
const RECORD_KEYS = {
  activities: ["title", "duration", "procedure", "resources", "exercises"],
  metacognition: ["category", "content"],
};

// The activity or synthesis cards of `list`, in order.
export function cards(list) {
  return Array.prototype.filter.call(list.children, function (node) {
    return node.matches && node.matches("[data-record]");
  });
}

export function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function has(object, key) {
  return isObject(object) && Object.prototype.hasOwnProperty.call(object, key);
}

// A value as the form shows it.
function shown(value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isInteger(value)) return String(value);
  return "";
}

// Sets `key` of `object` in place; a key it lacks goes before the first key that `order`
// puts after it, so new fields land where the blank lesson has them.
function setInOrder(object, key, value, order) {
  if (has(object, key)) {
    object[key] = value;
    return;
  }
  const rank = order.indexOf(key);
  const entries = Object.keys(object).map(function (name) {
    return [name, object[name]];
  });
  let placed = false;
  entries.forEach(function (entry) {
    delete object[entry[0]];
  });
  entries.forEach(function (entry) {
    const other = order.indexOf(entry[0]);
    if (!placed && rank >= 0 && other > rank) {
      object[key] = value;
      placed = true;
    }
    object[entry[0]] = entry[1];
  });
  if (!placed) object[key] = value;
}

function topOrder() {
  return Object.keys(current.page.empty_lesson);
}

function sectionOrder(section) {
  const order = Object.keys(current.page.empty_lesson[section] || {});
  return section === "general" ? order.concat(PLANNING_FIELDS) : order;
}

// What each control showed when the page drew the lesson, or when the lesson was last saved.
// A control rewrites some values that it is given (a text area turns CR LF and a lone CR into
// LF, a one-line field drops line breaks): a control that still shows that text was not
// touched, and its field keeps the value that the lesson holds.
const drawn = new WeakMap();

// What the lesson's controls show now.
export function controlValues(root) {
  const values = new Map();
  root.querySelectorAll("[data-field], [data-key]").forEach(function (field) {
    values.set(field, field.value);
  });
  return values;
}

// Takes `values` (from controlValues) as what the lesson holds: after the page is drawn, and
// after a save, with the values the saved document was built from.
export function rememberDrawn(values) {
  values.forEach(function (value, field) {
    drawn.set(field, value);
  });
}

function untouched(field) {
  return drawn.has(field) && drawn.get(field) === field.value;
}

// Writes a control's value over the loaded one. An untouched control changes nothing (a
// field it shows without the lesson holding it, such as the sequence's display name, is not
// added); an unchanged value keeps its loaded type (a year written as a number stays a
// number); an empty value never adds a field.
function applyText(object, key, field, order) {
  const value = field.value;
  if (untouched(field)) return;
  if (has(object, key)) {
    if (shown(object[key]) !== value) object[key] = value;
  } else if (value !== "") {
    setInOrder(object, key, value, order);
  }
}

function recordsOf(list, name) {
  const originals = Array.isArray(current.base[name]) ? current.base[name] : [];
  const keys = RECORD_KEYS[name];
  return cards(list).map(function (card) {
    const source = card.dataset.source;
    const original = source !== "" && source !== undefined ? originals[Number(source)] : undefined;
    const record = isObject(original) ? clone(original) : {};
    keys.forEach(function (key) {
      const field = card.querySelector('[data-key="' + key + '"]');
      const value = field ? field.value : "";
      if (has(record, key)) {
        if (!(field && untouched(field)) && shown(record[key]) !== value) record[key] = value;
      } else {
        setInOrder(record, key, value, keys);
      }
    });
    return record;
  });
}

export function buildDocument() {
  const doc = isObject(current.base) ? clone(current.base) : {};
  current.form.querySelectorAll("[data-field]").forEach(function (field) {
    const path = field.dataset.field.split(".");
    const section = path[0];
    const key = path[1];
    if (!isObject(doc[section])) setInOrder(doc, section, {}, topOrder());
    const target = doc[section];
    const order = sectionOrder(section);
    if (field.type === "checkbox") {
      if (has(target, key)) {
        if ((target[key] === true) !== field.checked) target[key] = field.checked;
      } else if (field.checked) {
        setInOrder(target, key, true, order);
      }
      return;
    }
    if (section === "general" && key === "sequence" && field.value === current.shownSequence)
      return;
    applyText(target, key, field, order);
  });
  ["activities", "metacognition"].forEach(function (name) {
    const list = document.getElementById(name);
    const records = recordsOf(list, name);
    if (name === "metacognition" && !has(current.base, name) && records.length === 0) return;
    setInOrder(doc, name, records, topOrder());
  });
  return doc;
}
