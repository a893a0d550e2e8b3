/*
 * Velumo — éditeur de leçon.
 *
 * The page is rendered with the lesson as the editor shows it (in #editor-data). The document
 * that the script posts starts from that lesson, so every field it was loaded with stays where
 * it was, including fields that the form does not show; the form's values are written over it,
 * and fields that the lesson lacked join it in the order of the blank lesson. An untouched
 * sequence field posts the sequence as the file writes it, never the display name in its place.
 */
import * as tools from "./teaching-tools.js";

const PLANNING_FIELDS = ["planning_year", "planning_day", "planning_period", "planning_hidden"];
const RECORD_KEYS = {
  activities: ["title", "duration", "procedure", "resources", "exercises"],
  metacognition: ["category", "content"],
};
const RECORD_NAMES = { activities: "activité", metacognition: "rubrique" };

let page; // the page's data
let base; // the lesson as last loaded or saved, sequence as the file writes it
let shownSequence; // what the sequence field showed for `base`
let slug = "";
let revision = "";
let changes = 0;
let saving = false;
let form;
let previewOpener = null; // where the focus goes back when the A4 preview closes
const DRAFT_DELAY = 1000; // ms between a change and its draft: well within two seconds
let draftTimer = null;
let draftQueue = Promise.resolve();
let draftChanges = -1; // `changes` when the stored draft was taken

/* Documents */

function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function isObject(value) {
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
  return Object.keys(page.empty_lesson);
}

function sectionOrder(section) {
  const order = Object.keys(page.empty_lesson[section] || {});
  return section === "general" ? order.concat(PLANNING_FIELDS) : order;
}

// Writes a form value over the loaded one: an unchanged value keeps its loaded type (a
// year written as a number stays a number); an empty value never adds a field.
function applyText(object, key, value, order) {
  if (has(object, key)) {
    if (shown(object[key]) !== value) object[key] = value;
  } else if (value !== "") {
    setInOrder(object, key, value, order);
  }
}

function recordsOf(list, name) {
  const originals = Array.isArray(base[name]) ? base[name] : [];
  const keys = RECORD_KEYS[name];
  return cards(list).map(function (card) {
    const source = card.dataset.source;
    const original = source !== "" && source !== undefined ? originals[Number(source)] : undefined;
    const record = isObject(original) ? clone(original) : {};
    keys.forEach(function (key) {
      const field = card.querySelector('[data-key="' + key + '"]');
      const value = field ? field.value : "";
      if (has(record, key)) {
        if (shown(record[key]) !== value) record[key] = value;
      } else {
        setInOrder(record, key, value, keys);
      }
    });
    return record;
  });
}

function buildDocument() {
  const doc = isObject(base) ? clone(base) : {};
  form.querySelectorAll("[data-field]").forEach(function (field) {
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
    if (section === "general" && key === "sequence" && field.value === shownSequence) return;
    applyText(target, key, field.value, order);
  });
  ["activities", "metacognition"].forEach(function (name) {
    const list = document.getElementById(name);
    const records = recordsOf(list, name);
    if (name === "metacognition" && !has(base, name) && records.length === 0) return;
    setInOrder(doc, name, records, topOrder());
  });
  return doc;
}

/* State shown on the page */

function setSaveState(state, text) {
  const box = document.getElementById("save-state");
  box.dataset.state = state;
  box.textContent = text;
}

function markChanged() {
  changes += 1;
  if (!tools.isDirty()) tools.setDirty(true);
  setSaveState("dirty", "Modifications non enregistrées");
  document.getElementById("discard-button").hidden = false;
  scheduleDraft();
}

/* Drafts: unsaved changes are kept outside the data folder, a moment behind the typing, so
   that a killed program loses nothing. Requests go one after the other, so a removal never
   overtakes the writing of the draft it removes. */

function queueDraft(task) {
  draftQueue = draftQueue.then(task, task);
  return draftQueue;
}

function scheduleDraft() {
  if (draftTimer !== null) return;
  draftTimer = window.setTimeout(function () {
    draftTimer = null;
    writeDraft();
  }, DRAFT_DELAY);
}

function writeDraft() {
  if (!tools.isDirty() || changes === draftChanges) return draftQueue;
  const taken = changes;
  const body = { slug: slug, revision: revision, lesson: buildDocument() };
  return queueDraft(function () {
    return tools.postJson("/api/drafts", body).then(function (result) {
      if (result.ok) draftChanges = taken;
    });
  });
}

// Removes the draft kept under `key` (the lesson's slug, "" before its first save).
function dropDraft(key) {
  if (draftTimer !== null) {
    window.clearTimeout(draftTimer);
    draftTimer = null;
  }
  draftChanges = -1;
  return queueDraft(function () {
    return tools.postJson("/api/drafts/discard", { slug: key });
  });
}

function offerDraft() {
  tools.request("GET", "/api/drafts?slug=" + encodeURIComponent(slug)).then(function (result) {
    const draft = result.ok && result.data ? result.data.draft : null;
    if (!isObject(draft) || !isObject(draft.lesson)) return;
    const box = document.getElementById("draft-offer");
    document.getElementById("draft-text").textContent =
      "Un brouillon non enregistré du " +
      draft.date +
      " existe." +
      (draft.changed
        ? " La fiche a été modifiée depuis qu’il a été pris : le brouillon sera repris comme une copie, sans toucher à la version enregistrée."
        : "");
    box.hidden = false;
    const take = document.getElementById("draft-take");
    take.onclick = function () {
      takeDraft(draft, take);
    };
    document.getElementById("draft-ignore").onclick = function () {
      box.hidden = true;
      document.getElementById("general-title-field").focus();
    };
    take.focus();
  });
}

function takeDraft(draft, button) {
  if (!draft.changed) {
    tools.setDirty(false);
    window.location.assign(
      (slug ? "/lesson/" + encodeURIComponent(slug) : "/new") + "?brouillon=1",
    );
    return;
  }
  // The stored lesson changed since: the draft becomes a lesson of its own.
  duplicateLesson(
    draft.lesson,
    button,
    draft.slug,
    "Brouillon repris comme une copie. La fiche enregistrée est restée telle quelle.",
  );
}

// The page opened on a draft ("?brouillon=1"): its content is not saved yet.
function resumeDraft() {
  const query = new URLSearchParams(window.location.search);
  if (query.get("brouillon") !== "1") return false;
  window.history.replaceState(null, "", window.location.pathname);
  markChanged();
  message("Brouillon repris. Enregistrez la fiche pour le garder.", "info");
  return true;
}

function discardChanges(button) {
  tools
    .confirm(
      "Abandonner les modifications ?",
      "La fiche revient à sa dernière version enregistrée et le brouillon de ces modifications est supprimé.",
      "Abandonner",
    )
    .then(function (confirmed) {
      if (!confirmed) return;
      tools.setBusy(button, true, "Abandon…");
      dropDraft(slug).then(function () {
        tools.setDirty(false);
        window.location.assign(slug ? "/lesson/" + encodeURIComponent(slug) : "/new");
      });
    });
}

function clockText() {
  const now = new Date();
  return String(now.getHours()).padStart(2, "0") + ":" + String(now.getMinutes()).padStart(2, "0");
}

function updateHeading() {
  const title = document.getElementById("general-title-field").value.trim();
  const heading = title || (slug ? "Leçon sans titre" : "Nouvelle leçon");
  document.getElementById("editor-heading").textContent = heading;
  document.title = heading + " · Velumo";
}

function message(text, kind) {
  tools.showMessage("editor-message", text, kind);
}

function showFlash() {
  const text = tools.takeFlash();
  if (text) message(text, "success");
}

/* Errors in place */

function fieldFor(path) {
  const parts = path.split(".");
  if (parts.length === 2) {
    return form.querySelector('[data-field="' + parts[0] + "." + parts[1] + '"]');
  }
  if ((parts[0] === "activities" || parts[0] === "metacognition") && parts.length >= 2) {
    const card = cards(document.getElementById(parts[0]))[Number(parts[1])];
    if (!card) return null;
    if (parts.length === 2) return card.querySelector("[data-key]");
    return card.querySelector('[data-key="' + parts[2] + '"]');
  }
  return null;
}

function fieldLabel(field) {
  const label = field.id ? form.querySelector('label[for="' + field.id + '"]') : null;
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

function clearErrors() {
  form.querySelectorAll("[aria-invalid]").forEach(function (field) {
    field.removeAttribute("aria-invalid");
  });
  form.querySelectorAll(".field-error").forEach(function (note) {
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
function showValidation(text) {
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

function showConflict(text) {
  document.getElementById("conflict-text").textContent = text;
  // A lesson that vanished cannot be reloaded; its message only suggests a copy.
  document.getElementById("conflict-reload").hidden = !slug || !/recharg/i.test(text);
  const box = document.getElementById("conflict");
  box.hidden = false;
  box.scrollIntoView({ block: "nearest" });
  document
    .getElementById(
      document.getElementById("conflict-reload").hidden ? "conflict-duplicate" : "conflict-reload",
    )
    .focus({ preventScroll: true });
}

/* Saving and the other actions */

function afterSave(doc, data, changesAtStart) {
  const created = !slug;
  const draftKey = slug;
  slug = data.slug;
  revision = data.revision;
  const planningMoved = JSON.stringify(doc.general) !== JSON.stringify(base.general);
  base = doc;
  shownSequence = document.getElementById("general-sequence").value;
  ["activities", "metacognition"].forEach(function (name) {
    cards(document.getElementById(name)).forEach(function (card, index) {
      card.dataset.source = String(index);
    });
  });
  const target = "/lesson/" + encodeURIComponent(slug);
  if (window.location.pathname !== target) {
    window.history.replaceState(null, "", target);
  }
  document.getElementById("delete-button").hidden = false;
  document.getElementById("editor-eyebrow").textContent = "Fiche de leçon";
  if (planningMoved) document.getElementById("placement-stale").hidden = false;
  const fresh = document.getElementById("siblings-new");
  if (created && fresh) {
    fresh.hidden = true;
    document.getElementById("siblings-stale").hidden = false;
  }
  document.getElementById("versions-button").hidden = false;
  dropDraft(draftKey);
  if (changes === changesAtStart) {
    tools.setDirty(false);
    setSaveState("saved", "Enregistrée à " + clockText());
    document.getElementById("discard-button").hidden = true;
  } else {
    scheduleDraft(); // typed during the save: kept under the lesson's own name now
  }
  updateHeading();
  tools.announce(created ? "Leçon créée et enregistrée." : "Leçon enregistrée.");
}

function save() {
  if (saving) return Promise.resolve();
  saving = true;
  clearErrors();
  message("", "info");
  const doc = buildDocument();
  const changesAtStart = changes;
  const button = document.getElementById("save-button");
  tools.setBusy(button, true, "Enregistrement…");
  setSaveState("saving", "Enregistrement…");
  return tools
    .postJson("/api/lessons", { lesson: doc, slug: slug, revision: revision })
    .then(function (result) {
      saving = false;
      tools.setBusy(button, false);
      if (result.ok && result.data && typeof result.data.slug === "string") {
        afterSave(doc, result.data, changesAtStart);
        return;
      }
      setSaveState("dirty", "Non enregistrée");
      if (result.status === 409 && result.data && result.data.conflict === true) {
        showConflict(result.error);
      } else if (result.status === 400 && result.data && typeof result.data.error === "string") {
        showValidation(result.data.error);
      } else {
        message(result.error, "error");
      }
    });
}

// Saves `doc` as a new lesson and opens it; the draft kept under `draftKey` goes, since its
// changes live on in the copy.
function duplicateLesson(doc, button, draftKey, flashText) {
  tools.setBusy(button, true, "Copie…");
  return tools.postJson("/api/lessons/duplicate", { lesson: doc }).then(function (result) {
    tools.setBusy(button, false);
    if (result.ok && result.data && typeof result.data.slug === "string") {
      dropDraft(draftKey).then(function () {
        tools.flash(flashText);
        tools.setDirty(false);
        window.location.assign("/lesson/" + encodeURIComponent(result.data.slug));
      });
      return;
    }
    if (result.status === 400 && result.data && typeof result.data.error === "string") {
      showValidation(result.data.error);
    } else {
      message(result.error, "error");
    }
  });
}

function duplicate(button) {
  clearErrors();
  return duplicateLesson(
    buildDocument(),
    button,
    slug,
    "Copie enregistrée : vous travaillez maintenant sur la copie. La fiche d’origine est restée telle qu’elle était enregistrée.",
  );
}

function remove(button) {
  const title = document.getElementById("general-title-field").value.trim() || slug;
  tools
    .confirm(
      "Supprimer cette leçon ?",
      "« " +
        title +
        " » est déplacée dans le dossier archives, d’où vous pouvez la récupérer." +
        (tools.isDirty() ? " Les modifications non enregistrées sont perdues." : ""),
      "Supprimer",
    )
    .then(function (confirmed) {
      if (!confirmed) return;
      tools.setBusy(button, true, "Suppression…");
      tools
        .postJson("/api/lessons/" + encodeURIComponent(slug) + "/delete")
        .then(function (result) {
          tools.setBusy(button, false);
          if (result.ok) {
            tools.flash("« " + title + " » a été mise aux archives.");
            tools.setDirty(false);
            window.location.assign("/");
            return;
          }
          message(
            result.status === 404
              ? "Cette fiche n’existe plus sur le disque : elle a déjà été déplacée ou archivée."
              : result.error,
            "error",
          );
        });
    });
}

function exportPdf(button) {
  clearErrors();
  tools.setBusy(button, true, "Export…");
  return tools.exportPdf("/pdf", buildDocument(), "editor-message").then(function (result) {
    tools.setBusy(button, false);
    if (
      !result.ok &&
      result.status === 400 &&
      result.data &&
      typeof result.data.error === "string"
    ) {
      message("", "info");
      showValidation(result.data.error);
    }
  });
}

/* Preview */

// Shows `doc` in the A4 preview dialog; `opener` gets the focus back when it closes.
function showPreview(doc, button, opener, heading) {
  const dialog = document.getElementById("preview-dialog");
  const frame = document.getElementById("preview-frame");
  tools.setBusy(button, true, "Aperçu…");
  return fetch("/preview", {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json", Accept: "text/html" },
    body: JSON.stringify(doc),
  })
    .then(
      function (response) {
        return response.text().then(function (html) {
          return { status: response.status, html: html };
        });
      },
      function () {
        return { status: 0, html: "" };
      },
    )
    .then(function (reply) {
      tools.setBusy(button, false);
      if (reply.status !== 200 && reply.status !== 400) {
        return tools.errorText(reply.status, null);
      }
      // A refused lesson comes back as a short fragment, shown as it is.
      frame.srcdoc = reply.html;
      document.getElementById("preview-title").textContent = heading || "Aperçu A4";
      document.getElementById("preview-print").hidden = reply.status !== 200;
      previewOpener = opener;
      dialog.showModal();
      document.getElementById("preview-close").focus();
      return "";
    });
}

function openPreview(button) {
  showPreview(buildDocument(), button, button).then(function (error) {
    if (error) message(error, "error");
  });
}

function initPreview() {
  const dialog = document.getElementById("preview-dialog");
  const frame = document.getElementById("preview-frame");
  const button = document.getElementById("preview-button");
  button.addEventListener("click", function () {
    openPreview(button);
  });
  document.getElementById("preview-close").addEventListener("click", function () {
    dialog.close();
  });
  document.getElementById("preview-print").addEventListener("click", function () {
    if (frame.contentWindow) frame.contentWindow.print();
  });
  dialog.addEventListener("close", function () {
    const back = previewOpener && document.contains(previewOpener) ? previewOpener : button;
    previewOpener = null;
    back.focus();
  });
  // Escape pressed while the sheet itself has the focus never reaches the dialog.
  frame.addEventListener("load", function () {
    const inner = frame.contentDocument;
    if (!inner) return;
    inner.addEventListener("keydown", function (event) {
      if (event.key === "Escape") dialog.close();
    });
  });
  dialog.addEventListener("click", function (event) {
    if (event.target === dialog) dialog.close();
  });
}

/* Archived versions */

function versionEntry(version, index) {
  const item = document.createElement("li");
  item.className =
    "version" +
    (version.kind === "modification" ? "" : " version-deletion") +
    (version.earlier_lesson ? " version-earlier" : "");
  const text = document.createElement("div");
  const date = document.createElement("p");
  date.className = "version-date";
  date.id = "version-" + index + "-date";
  date.textContent = version.date;
  text.appendChild(date);
  const kind = document.createElement("p");
  kind.className = "version-kind";
  kind.textContent = version.kind_label;
  text.appendChild(kind);
  const title = document.createElement("p");
  title.className = "version-title";
  title.textContent = version.title ? "« " + version.title + " »" : "Sans titre";
  text.appendChild(title);
  if (version.earlier_lesson) {
    const note = document.createElement("p");
    note.className = "version-note";
    note.textContent =
      "Plus ancienne que la dernière suppression : cette version appartenait à une leçon précédente du même nom.";
    text.appendChild(note);
  }
  item.appendChild(text);
  if (!version.valid) {
    const invalid = document.createElement("p");
    invalid.className = "version-invalid";
    invalid.textContent =
      "Ce fichier archivé n’est pas une fiche valide : il ne peut être ni affiché ni restauré.";
    text.appendChild(invalid);
    return item;
  }
  const actions = document.createElement("div");
  actions.className = "toolbar";
  const look = document.createElement("button");
  look.type = "button";
  look.className = "button button-small";
  look.textContent = "Aperçu";
  look.setAttribute("aria-describedby", date.id);
  look.addEventListener("click", function () {
    previewVersion(version, look);
  });
  const restore = document.createElement("button");
  restore.type = "button";
  restore.className = "button button-small button-primary";
  restore.textContent = "Restaurer cette version";
  restore.setAttribute("aria-describedby", date.id);
  restore.addEventListener("click", function () {
    restoreVersion(version, restore);
  });
  actions.appendChild(look);
  actions.appendChild(restore);
  item.appendChild(actions);
  return item;
}

function versionsUrl(suffix) {
  return "/api/lessons/" + encodeURIComponent(slug) + suffix;
}

function previewVersion(version, button) {
  tools.setBusy(button, true, "Aperçu…");
  tools
    .request("GET", versionsUrl("/versions/" + encodeURIComponent(version.id)))
    .then(function (result) {
      tools.setBusy(button, false);
      if (!result.ok || !result.data || !isObject(result.data.lesson)) {
        tools.showMessage("versions-message", result.error, "error");
        return;
      }
      showPreview(
        result.data.lesson,
        button,
        button,
        "Version du " + version.date + " (lecture seule)",
      ).then(function (error) {
        if (error) tools.showMessage("versions-message", error, "error");
      });
    });
}

function restoreVersion(version, button) {
  tools
    .confirm(
      "Restaurer cette version ?",
      "La version du " +
        version.date +
        " remplace la fiche actuelle, qui est d’abord copiée dans les archives." +
        (tools.isDirty()
          ? " Les modifications non enregistrées de l’éditeur sont abandonnées."
          : ""),
      "Restaurer",
    )
    .then(function (confirmed) {
      if (!confirmed) return;
      tools.setBusy(button, true, "Restauration…");
      tools
        .postJson(versionsUrl("/restore"), { version: version.id, revision: revision })
        .then(function (result) {
          tools.setBusy(button, false);
          if (result.ok && result.data && typeof result.data.revision === "string") {
            dropDraft(slug).then(function () {
              tools.flash(
                "Version du " +
                  version.date +
                  " restaurée. La version qu’elle remplace est dans les archives.",
              );
              tools.setDirty(false);
              window.location.assign("/lesson/" + encodeURIComponent(slug));
            });
            return;
          }
          if (result.status === 409 && result.data && result.data.conflict === true) {
            document.getElementById("versions-dialog").close();
            showConflict(result.error);
            return;
          }
          tools.showMessage("versions-message", result.error, "error");
        });
    });
}

function openVersions(button) {
  const dialog = document.getElementById("versions-dialog");
  const list = document.getElementById("versions-list");
  tools.setBusy(button, true, "Versions…");
  tools.request("GET", versionsUrl("/versions")).then(function (result) {
    tools.setBusy(button, false);
    if (!result.ok || !result.data || !Array.isArray(result.data.versions)) {
      message(result.error, "error");
      return;
    }
    list.textContent = "";
    tools.showMessage("versions-message", "", "info");
    result.data.versions.forEach(function (version, index) {
      list.appendChild(versionEntry(version, index));
    });
    if (!result.data.versions.length) {
      tools.showMessage(
        "versions-message",
        "Aucune version archivée : cette fiche n’a encore été ni modifiée ni supprimée.",
        "info",
      );
    }
    dialog.showModal();
    document.getElementById("versions-close").focus();
  });
}

function initVersions() {
  const dialog = document.getElementById("versions-dialog");
  const button = document.getElementById("versions-button");
  button.addEventListener("click", function () {
    openVersions(button);
  });
  document.getElementById("versions-close").addEventListener("click", function () {
    dialog.close();
  });
  dialog.addEventListener("close", function () {
    button.focus();
  });
  dialog.addEventListener("click", function (event) {
    if (event.target === dialog) dialog.close();
  });
}

/* Activities and synthesis items */

function cards(list) {
  return Array.prototype.filter.call(list.children, function (node) {
    return node.matches && node.matches("[data-record]");
  });
}

function renumber(list) {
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

function addRecord(name) {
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
  markChanged();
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

function onRecordAction(event) {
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
    markChanged();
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
      markChanged();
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

function autoGrow(area) {
  area.style.height = "auto";
  area.style.height = area.scrollHeight + 2 + "px";
}

function init() {
  form = document.getElementById("editor");
  const source = document.getElementById("editor-data");
  if (!form || !source) return;
  page = JSON.parse(source.textContent);
  slug = page.slug || "";
  revision = page.revision || "";
  base = clone(page.lesson);
  shownSequence =
    isObject(base.general) && typeof base.general.sequence === "string"
      ? base.general.sequence
      : "";
  if (isObject(base.general)) {
    if (page.sequence_as_read === null || page.sequence_as_read === undefined) {
      delete base.general.sequence;
    } else {
      base.general.sequence = page.sequence_as_read;
    }
  }

  ["activities", "metacognition"].forEach(function (name) {
    const list = document.getElementById(name);
    renumber(list);
    list.addEventListener("click", onRecordAction);
  });
  form.querySelectorAll("textarea").forEach(autoGrow);

  // The folder panel is outside the lesson: typing a path changes nothing of it.
  function fromLesson(event) {
    return !event.target.closest(".folder-panel");
  }
  form.addEventListener("input", function (event) {
    if (!fromLesson(event)) return;
    if (event.target.tagName === "TEXTAREA") autoGrow(event.target);
    if (event.target.getAttribute("aria-invalid") === "true") {
      event.target.removeAttribute("aria-invalid");
    }
    if (event.target.id === "general-title-field") updateHeading();
    markChanged();
  });
  form.addEventListener("change", function (event) {
    if (
      fromLesson(event) &&
      (event.target.tagName === "SELECT" || event.target.type === "checkbox")
    ) {
      markChanged();
    }
  });
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    save();
  });
  tools.onSaveShortcut(function () {
    save();
  });

  document.getElementById("add-activity").addEventListener("click", function () {
    addRecord("activities");
  });
  document.getElementById("add-metacognition").addEventListener("click", function () {
    addRecord("metacognition");
  });
  document.getElementById("duplicate-button").addEventListener("click", function (event) {
    duplicate(event.currentTarget);
  });
  document.getElementById("conflict-duplicate").addEventListener("click", function (event) {
    duplicate(event.currentTarget);
  });
  document.getElementById("conflict-reload").addEventListener("click", function () {
    tools
      .confirm(
        "Recharger la fiche ?",
        "La version enregistrée sur le disque remplace celle de l’éditeur : vos modifications non enregistrées sont perdues. Pour les garder, dupliquez plutôt la fiche.",
        "Recharger",
      )
      .then(function (confirmed) {
        if (!confirmed) return;
        tools.setDirty(false);
        window.location.reload();
      });
  });
  document.getElementById("delete-button").addEventListener("click", function (event) {
    remove(event.currentTarget);
  });
  document.getElementById("export-button").addEventListener("click", function (event) {
    exportPdf(event.currentTarget);
  });
  initPreview();
  initVersions();
  document.getElementById("discard-button").addEventListener("click", function (event) {
    discardChanges(event.currentTarget);
  });
  tools.initDataFolder();
  showFlash();
  if (!resumeDraft()) offerDraft();
  if (!slug) document.getElementById("general-title-field").focus();
}

// A module runs once the document is parsed.
init();
