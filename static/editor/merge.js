// Saving over a change made elsewhere: the server merges, field by field, what the teacher
// typed with the file as it is now, against what the page loaded. A merge without conflict is
// saved at once; fields changed on both sides are chosen one by one. Neither side is ever
// dropped without a choice, and the sheet cannot be typed in while a merge is under way, since
// what is typed then would be in neither side.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";
import { buildDocument } from "./document.js";
import { dropDraft } from "./drafts.js";
import { clearErrors, showConflict, showValidation } from "./errors.js";
import { render } from "./merge-fields.js";
import { message, setSaveState } from "./status.js";

export const MERGED_TEXT = "Fusionnée avec la version modifiée ailleurs.";
const ATTEMPTS = 3;

let open = null; // the merge shown in the panel: {data, doc, view}

function sheet() {
  return document.querySelector(".editor-layout");
}

function hold(on) {
  sheet().inert = on;
  current.saving = on;
}

export function isOpen() {
  return open !== null;
}

function closePanel() {
  open = null;
  document.getElementById("merge").hidden = true;
  document.getElementById("merge-fields").textContent = "";
  hold(false);
}

function failed(result) {
  closePanel();
  setSaveState("dirty", "Non enregistrée");
  if (result.status === 409 && result.data && result.data.conflict === true) {
    showConflict(result.error);
  } else if (result.status === 400 && result.data && typeof result.data.error === "string") {
    showValidation(result.data.error);
  } else {
    message(result.error, "error");
  }
}

// Writes the merged lesson through the ordinary save; the page then opens the file as saved.
function saveMerged(lesson, revision, attempt, doc, chosen) {
  return tools
    .postJson("/api/lessons", { lesson: lesson, slug: current.slug, revision: revision })
    .then(function (result) {
      if (result.ok && result.data && typeof result.data.slug === "string") {
        return dropDraft(current.slug).then(function () {
          tools.setDirty(false);
          tools.flash(MERGED_TEXT);
          window.location.reload();
        });
      }
      if (result.status === 409 && attempt < ATTEMPTS) {
        // Changed once more meanwhile: merge what was typed with the newest file.
        return merge(doc, attempt + 1, false, chosen);
      }
      return failed(result);
    });
}

function showPanel(data, doc) {
  const count = data.conflicts.length;
  document.getElementById("merge-text").textContent =
    count === 0
      ? "Les deux versions se fusionnent sans conflit : les modifications faites ailleurs rejoignent les vôtres."
      : (count === 1
          ? "Un champ a été modifié des deux côtés : choisissez la version à garder."
          : count +
            " champs ont été modifiés des deux côtés : choisissez pour chacun la version à garder.") +
        " Les autres modifications sont déjà fusionnées.";
  const container = document.getElementById("merge-fields");
  container.textContent = "";
  open = { data: data, doc: doc, view: render(container, data.fields) };
  const panel = document.getElementById("merge");
  panel.hidden = false;
  panel.scrollIntoView({ block: "nearest" });
  document.getElementById("merge-title").focus({ preventScroll: true });
  setSaveState("dirty", "Non enregistrée");
}

// Merges `doc` (what the teacher typed) with the file on disk, with the `chosen` sides of the
// fields in conflict when the teacher has chosen them. The merge is saved at once when nothing
// is left to choose; otherwise (and with `showAll`) the panel shows the fields.
function merge(doc, attempt, showAll, chosen) {
  hold(true);
  const body = { slug: current.slug, base: current.base, lesson: doc };
  if (chosen) body.choices = chosen;
  return tools.postJson("/api/lessons/merge", body).then(function (result) {
    if (chosen && result.status === 400) {
      // The file changed again and the choices no longer fit it: choose anew.
      return merge(doc, attempt, true);
    }
    if (!result.ok || !result.data || !Array.isArray(result.data.conflicts)) {
      return failed(result);
    }
    const unchosen = result.data.conflicts.filter(function (field) {
      return !chosen || !(field.path in chosen);
    });
    if (unchosen.length === 0 && !showAll) {
      return saveMerged(result.data.merged, result.data.revision, attempt, doc, chosen);
    }
    current.saving = false;
    showPanel(result.data, doc);
  });
}

// Called when a save was refused because the file changed: merge instead.
export function mergeAndSave(doc) {
  clearErrors();
  setSaveState("saving", "Fusion…");
  return merge(doc, 1, false);
}

// "Voir les différences".
export function review() {
  if (open) {
    document.getElementById("merge-title").focus();
    return Promise.resolve();
  }
  clearErrors();
  return merge(buildDocument(), 1, true);
}

export function initMerge() {
  document.getElementById("merge-save").addEventListener("click", function (event) {
    if (!open || current.saving) return;
    const button = event.currentTarget;
    tools.setBusy(button, true, "Enregistrement…");
    merge(open.doc, 1, false, open.view.choices()).then(function () {
      tools.setBusy(button, false);
    });
  });
  document.getElementById("merge-close").addEventListener("click", closePanel);
  document.getElementById("merge").addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      event.preventDefault();
      closePanel();
      document.getElementById("save-button").focus();
    }
  });
}
