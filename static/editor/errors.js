// A refused save shown in place: each problem beside its field, or the conflict box.
import { current } from "./state.js";
import { cards } from "./document.js";

export function fieldFor(path) {
  const parts = path.split(".");
  if (parts.length === 2) {
    return current.form.querySelector('[data-field="' + parts[0] + "." + parts[1] + '"]');
  }
  if ((parts[0] === "activities" || parts[0] === "metacognition") && parts.length >= 2) {
    const card = cards(document.getElementById(parts[0]))[Number(parts[1])];
    if (!card) return null;
    if (parts.length === 2) return card.querySelector("[data-key]");
    return card.querySelector('[data-key="' + parts[2] + '"]');
  }
  return null;
}

export function fieldLabel(field) {
  const label = field.id ? current.form.querySelector('label[for="' + field.id + '"]') : null;
  const text = label ? label.textContent.replace(/\s+/g, " ").trim() : "";
  const card = field.closest("[data-record]");
  if (card) {
    const heading = card.querySelector(".record-title");
    const prefix = heading
      ? heading.textContent.trim()
      : "Rubrique " + (cards(card.parentNode).indexOf(card) + 1);
    return text.indexOf(prefix) === 0 ? text : prefix + " · " + text;
  }
  return text;
}

export function clearErrors() {
  current.form.querySelectorAll("[aria-invalid]").forEach(function (field) {
    field.removeAttribute("aria-invalid");
  });
  current.form.querySelectorAll(".field-error").forEach(function (note) {
    const field = document.querySelector('[aria-describedby~="' + note.id + '"]');
    if (field) {
      const rest = field
        .getAttribute("aria-describedby")
        .split(" ")
        .filter(function (id) {
          return id !== note.id;
        });
      if (rest.length) field.setAttribute("aria-describedby", rest.join(" "));
      else field.removeAttribute("aria-describedby");
    }
    note.remove();
  });
  document.getElementById("validation").hidden = true;
  document.getElementById("conflict").hidden = true;
}

// The validation message holds one "field: description" line per problem.
export function showValidation(text) {
  const list = document.getElementById("validation-list");
  list.textContent = "";
  let first = null;
  String(text || "")
    .split("\n")
    .forEach(function (line, index) {
      if (!line.trim()) return;
      const split = line.indexOf(": ");
      const path = split > 0 ? line.slice(0, split) : "";
      const description = split > 0 ? line.slice(split + 2) : line;
      const field = path ? fieldFor(path) : null;
      const item = document.createElement("li");
      if (field) {
        const note = document.createElement("p");
        note.className = "field-error";
        note.id = "field-error-" + index;
        note.textContent = description;
        field.setAttribute("aria-invalid", "true");
        const described = field.getAttribute("aria-describedby");
        field.setAttribute("aria-describedby", (described ? described + " " : "") + note.id);
        field.insertAdjacentElement("afterend", note);
        const link = document.createElement("button");
        link.type = "button";
        link.className = "link-button";
        link.textContent = fieldLabel(field) + " : " + description;
        link.addEventListener("click", function () {
          field.focus();
        });
        item.appendChild(link);
        if (!first) first = field;
      } else {
        item.textContent = line;
      }
      list.appendChild(item);
    });
  const box = document.getElementById("validation");
  box.hidden = false;
  box.scrollIntoView({ block: "nearest" });
  if (first) first.focus({ preventScroll: true });
}

export function showConflict(text) {
  document.getElementById("conflict-text").textContent = text;
  // A lesson that vanished cannot be reloaded; its message only suggests a copy.
  document.getElementById("conflict-reload").hidden = !current.slug || !/recharg/i.test(text);
  const box = document.getElementById("conflict");
  box.hidden = false;
  box.scrollIntoView({ block: "nearest" });
  document
    .getElementById(
      document.getElementById("conflict-reload").hidden ? "conflict-duplicate" : "conflict-reload",
    )
    .focus({ preventScroll: true });
}
