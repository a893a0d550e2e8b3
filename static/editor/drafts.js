// Drafts: unsaved changes kept outside the data folder, a moment behind the typing.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";
import { buildDocument, isObject } from "./document.js";
import { message, setSaveState } from "./status.js";

const DRAFT_DELAY = 1000; // ms between a change and its draft: well within two seconds
let draftTimer = null;
let draftQueue = Promise.resolve();
let draftChanges = -1; // `changes` when the stored draft was taken

export function markChanged() {
  current.changes += 1;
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

export function scheduleDraft() {
  if (draftTimer !== null) return;
  draftTimer = window.setTimeout(function () {
    draftTimer = null;
    writeDraft();
  }, DRAFT_DELAY);
}

function writeDraft() {
  if (!tools.isDirty() || current.changes === draftChanges) return draftQueue;
  const taken = current.changes;
  const body = { slug: current.slug, revision: current.revision, lesson: buildDocument() };
  return queueDraft(function () {
    return tools.postJson("/api/drafts", body).then(function (result) {
      if (result.ok) draftChanges = taken;
    });
  });
}

// Removes the draft kept under `key` (the lesson's slug, "" before its first save).
export function dropDraft(key) {
  if (draftTimer !== null) {
    window.clearTimeout(draftTimer);
    draftTimer = null;
  }
  draftChanges = -1;
  return queueDraft(function () {
    return tools.postJson("/api/drafts/discard", { slug: key });
  });
}

// Offers the stored draft of the lesson, if any. A draft of a version that changed since comes
// back as a copy, through `copyLesson(doc, button, draftKey, flashText)`.
export function offerDraft(copyLesson) {
  tools
    .request("GET", "/api/drafts?slug=" + encodeURIComponent(current.slug))
    .then(function (result) {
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
        takeDraft(draft, take, copyLesson);
      };
      document.getElementById("draft-ignore").onclick = function () {
        box.hidden = true;
        document.getElementById("general-title-field").focus();
      };
      take.focus();
    });
}

function takeDraft(draft, button, copyLesson) {
  if (!draft.changed) {
    tools.setDirty(false);
    window.location.assign(
      (current.slug ? "/lesson/" + encodeURIComponent(current.slug) : "/new") + "?brouillon=1",
    );
    return;
  }
  // The stored lesson changed since: the draft becomes a lesson of its own.
  copyLesson(
    draft.lesson,
    button,
    draft.slug,
    "Brouillon repris comme une copie. La fiche enregistrée est restée telle quelle.",
  );
}

// The page opened on a draft ("?brouillon=1"): its content is not saved yet.
export function resumeDraft() {
  const query = new URLSearchParams(window.location.search);
  if (query.get("brouillon") !== "1") return false;
  window.history.replaceState(null, "", window.location.pathname);
  markChanged();
  message("Brouillon repris. Enregistrez la fiche pour le garder.", "info");
  return true;
}

export function discardChanges(button) {
  tools
    .confirm(
      "Abandonner les modifications ?",
      "La fiche revient à sa dernière version enregistrée et le brouillon de ces modifications est supprimé.",
      "Abandonner",
    )
    .then(function (confirmed) {
      if (!confirmed) return;
      tools.setBusy(button, true, "Abandon…");
      dropDraft(current.slug).then(function () {
        tools.setDirty(false);
        window.location.assign(
          current.slug ? "/lesson/" + encodeURIComponent(current.slug) : "/new",
        );
      });
    });
}
