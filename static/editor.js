/*
 * Velumo — éditeur de leçon.
 *
 * The page is rendered with the lesson as the editor shows it (in #editor-data). The document
 * that the script posts starts from that lesson, so every field it was loaded with stays where
 * it was, including fields that the form does not show; the form's values are written over it,
 * and fields that the lesson lacked join it in the order of the blank lesson. An untouched
 * sequence field posts the sequence as the file writes it, never the display name in its place.
 *
 * This module wires the page; its parts live in static/editor/, each importing only those
 * below it: state (what they share) and document (the posted lesson) at the bottom, then
 * status, drafts, errors, records (activity and synthesis cards), preview, watch (a change of
 * the file made elsewhere), merge (saving over such a change), and actions (save, duplicate,
 * delete, export) and versions on top. A part that must call one above it is handed the
 * function here (records get markChanged, drafts get duplicateLesson); the lint refuses an
 * import that closes a circle.
 */
import * as tools from "./teaching-tools.js";
import { current } from "./editor/state.js";
import { duplicate, duplicateLesson, exportPdf, remove, save } from "./editor/actions.js";
import { clone, controlValues, isObject, rememberDrawn } from "./editor/document.js";
import { discardChanges, markChanged, offerDraft, resumeDraft } from "./editor/drafts.js";
import { initMerge, review } from "./editor/merge.js";
import { initPreview } from "./editor/preview.js";
import { addRecord, autoGrow, onRecordAction, renumber } from "./editor/records.js";
import { showFlash, updateHeading } from "./editor/status.js";
import { initVersions } from "./editor/versions.js";
import { initWatch } from "./editor/watch.js";

function init() {
  current.form = document.getElementById("editor");
  const source = document.getElementById("editor-data");
  if (!current.form || !source) return;
  rememberDrawn(controlValues(current.form));
  current.page = JSON.parse(source.textContent);
  current.slug = current.page.slug || "";
  current.revision = current.page.revision || "";
  current.base = clone(current.page.lesson);
  current.shownSequence =
    isObject(current.base.general) && typeof current.base.general.sequence === "string"
      ? current.base.general.sequence
      : "";
  if (isObject(current.base.general)) {
    if (current.page.sequence_as_read === null || current.page.sequence_as_read === undefined) {
      delete current.base.general.sequence;
    } else {
      current.base.general.sequence = current.page.sequence_as_read;
    }
  }

  ["activities", "metacognition"].forEach(function (name) {
    const list = document.getElementById(name);
    renumber(list);
    list.addEventListener("click", function (event) {
      onRecordAction(event, markChanged);
    });
  });
  current.form.querySelectorAll("textarea").forEach(autoGrow);

  // The folder panel is outside the lesson: typing a path changes nothing of it.
  function fromLesson(event) {
    return !event.target.closest(".folder-panel");
  }
  current.form.addEventListener("input", function (event) {
    if (!fromLesson(event)) return;
    if (event.target.tagName === "TEXTAREA") autoGrow(event.target);
    if (event.target.getAttribute("aria-invalid") === "true") {
      event.target.removeAttribute("aria-invalid");
    }
    if (event.target.id === "general-title-field") updateHeading();
    markChanged();
  });
  current.form.addEventListener("change", function (event) {
    if (
      fromLesson(event) &&
      (event.target.tagName === "SELECT" || event.target.type === "checkbox")
    ) {
      markChanged();
    }
  });
  current.form.addEventListener("submit", function (event) {
    event.preventDefault();
    save();
  });
  tools.onSaveShortcut(function () {
    save();
  });

  document.getElementById("add-activity").addEventListener("click", function () {
    addRecord("activities", markChanged);
  });
  document.getElementById("add-metacognition").addEventListener("click", function () {
    addRecord("metacognition", markChanged);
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
  document.getElementById("elsewhere-diff").addEventListener("click", function () {
    review();
  });
  ["elsewhere-duplicate", "merge-duplicate"].forEach(function (id) {
    document.getElementById(id).addEventListener("click", function (event) {
      duplicate(event.currentTarget);
    });
  });
  initMerge();
  initWatch();
  document.getElementById("delete-button").addEventListener("click", function (event) {
    remove(event.currentTarget);
  });
  document.getElementById("export-button").addEventListener("click", function (event) {
    exportPdf(event.currentTarget);
  });
  // The booklet is made of the lessons as saved on disk, this one included.
  const booklet = document.getElementById("booklet-button");
  if (booklet) {
    booklet.addEventListener("click", function () {
      tools.setBusy(booklet, true, "Export…");
      tools
        .exportPdf(
          "/pdf/sequence",
          { sequence: booklet.dataset.sequence, subject: booklet.dataset.subject },
          "editor-message",
        )
        .then(function () {
          tools.setBusy(booklet, false);
        });
    });
  }
  initPreview();
  initVersions();
  document.getElementById("discard-button").addEventListener("click", function (event) {
    discardChanges(event.currentTarget);
  });
  tools.initDataFolder();
  showFlash();
  if (!resumeDraft()) offerDraft(duplicateLesson);
  if (!current.slug) document.getElementById("general-title-field").focus();
  // A Ctrl+S pressed while the page was shown but not yet ready.
  if (window.velumoEarlySave && window.velumoEarlySave.take()) save();
}

// A module runs once the document is parsed.
init();
