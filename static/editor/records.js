// Activities and synthesis items: cards added, moved, removed and numbered. Each change is
// told to the `changed` function that the page hands in.
import * as tools from "../teaching-tools.js";
import { cards } from "./document.js";

const RECORD_NAMES = { activities: "activité", metacognition: "rubrique" };

export function renumber(list) {
  const name = list.dataset.list;
  const prefix = name === "activities" ? "activity" : "meta";
  const word = RECORD_NAMES[name];
  const items = cards(list);
  items.forEach(function (card, index) {
    const number = index + 1;
    card.querySelectorAll("[data-key]").forEach(function (field) {
      const label = card.querySelector('label[for="' + field.id + '"]');
      field.id = prefix + "-" + index + "-" + field.dataset.key;
      if (label) label.htmlFor = field.id;
    });
    const heading = card.querySelector(".record-title");
    if (heading) {
      heading.id = prefix + "-" + index + "-heading";
      heading.textContent = "Activité " + number;
    }
    const counter = card.querySelector(".record-index");
    if (counter) counter.textContent = String(number);
    const article = word === "activité" ? "l’activité " : "la rubrique ";
    const group = card.querySelector(".record-tools");
    if (group) group.setAttribute("aria-label", "Ordre de " + article + number);
    const up = card.querySelector('[data-action="up"]');
    const down = card.querySelector('[data-action="down"]');
    const drop = card.querySelector('[data-action="remove"]');
    up.setAttribute("aria-label", "Monter " + article + number);
    down.setAttribute("aria-label", "Descendre " + article + number);
    drop.setAttribute("aria-label", "Retirer " + article + number);
    up.disabled = index === 0;
    down.disabled = index === items.length - 1;
  });
  if (name === "activities") {
    document.getElementById("activities-empty").hidden = items.length > 0;
  } else {
    document.getElementById("summary-state").hidden = items.length === 0;
  }
}

export function addRecord(name, changed) {
  const list = document.getElementById(name);
  const template = document.getElementById(
    name === "activities" ? "activity-template" : "metacognition-template",
  );
  const card = template.content.firstElementChild.cloneNode(true);
  card.dataset.source = "";
  card.querySelectorAll("[data-key]").forEach(function (field) {
    field.value = "";
  });
  list.appendChild(card);
  renumber(list);
  card.querySelectorAll("textarea").forEach(autoGrow);
  changed();
  const first = card.querySelector("[data-key]");
  first.focus();
  card.scrollIntoView({ block: "nearest" });
  tools.announce(
    (name === "activities" ? "Activité " : "Rubrique ") + cards(list).length + " ajoutée.",
  );
}

function holdsText(card) {
  return Array.prototype.some.call(card.querySelectorAll("[data-key]"), function (field) {
    return field.value.trim() !== "";
  });
}

export function onRecordAction(event, changed) {
  const button = event.target.closest("[data-action]");
  if (!button) return;
  const card = button.closest("[data-record]");
  const list = card.parentNode;
  const items = cards(list);
  const index = items.indexOf(card);
  const label = list.dataset.list === "activities" ? "Activité" : "Rubrique";
  const action = button.dataset.action;

  if (action === "up" || action === "down") {
    const other = items[action === "up" ? index - 1 : index + 1];
    if (!other) return;
    if (action === "up") list.insertBefore(card, other);
    else list.insertBefore(other, card);
    renumber(list);
    changed();
    const stay = button.disabled
      ? card.querySelector(action === "up" ? '[data-action="down"]' : '[data-action="up"]')
      : button;
    stay.focus();
    tools.announce(label + " déplacée en position " + (cards(list).indexOf(card) + 1) + ".");
    return;
  }

  if (action === "remove") {
    const proceed = holdsText(card)
      ? tools.confirm(
          "Retirer " + (label === "Activité" ? "l’activité " : "la rubrique ") + (index + 1) + " ?",
          "Son contenu disparaît de la fiche à l’enregistrement. Les versions déjà enregistrées restent dans les archives.",
          "Retirer",
        )
      : Promise.resolve(true);
    proceed.then(function (confirmed) {
      if (!confirmed) return;
      card.remove();
      renumber(list);
      changed();
      const rest = cards(list);
      const next = rest[Math.min(index, rest.length - 1)];
      const focus = next
        ? next.querySelector('[data-action="remove"]')
        : document.getElementById(
            list.dataset.list === "activities" ? "add-activity" : "add-metacognition",
          );
      focus.focus();
      tools.announce(label + " " + (index + 1) + " retirée.");
    });
  }
}

/* Comfort */

export function autoGrow(area) {
  area.style.height = "auto";
  area.style.height = area.scrollHeight + 2 + "px";
}
