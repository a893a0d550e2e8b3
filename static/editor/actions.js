// Saving, duplicating, deleting and exporting the lesson.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";
import { buildDocument, cards, controlValues, rememberDrawn } from "./document.js";
import { dropDraft, scheduleDraft } from "./drafts.js";
import { clearErrors, showConflict, showValidation } from "./errors.js";
import { isOpen, mergeAndSave } from "./merge.js";
import { clockText, message, setSaveState, updateHeading } from "./status.js";
import { settle } from "./watch.js";

function afterSave(doc, data, changesAtStart, shown) {
  const created = !current.slug;
  const draftKey = current.slug;
  current.slug = data.slug;
  current.revision = data.revision;
  const planningMoved = JSON.stringify(doc.general) !== JSON.stringify(current.base.general);
  current.base = doc;
  rememberDrawn(shown);
  current.shownSequence = document.getElementById("general-sequence").value;
  ["activities", "metacognition"].forEach(function (name) {
    cards(document.getElementById(name)).forEach(function (card, index) {
      card.dataset.source = String(index);
    });
  });
  const target = "/lesson/" + encodeURIComponent(current.slug);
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
  settle();
  if (current.changes === changesAtStart) {
    tools.setDirty(false);
    setSaveState("saved", "Enregistrée à " + clockText());
    document.getElementById("discard-button").hidden = true;
  } else {
    scheduleDraft(); // typed during the save: kept under the lesson's own name now
  }
  updateHeading();
  tools.announce(created ? "Leçon créée et enregistrée." : "Leçon enregistrée.");
}

export function save() {
  if (isOpen()) {
    document.getElementById("merge-title").focus();
    return Promise.resolve();
  }
  if (current.saving) return Promise.resolve();
  current.saving = true;
  clearErrors();
  message("", "info");
  const doc = buildDocument();
  const shown = controlValues(current.form);
  const changesAtStart = current.changes;
  const button = document.getElementById("save-button");
  tools.setBusy(button, true, "Enregistrement…");
  setSaveState("saving", "Enregistrement…");
  return tools
    .postJson("/api/lessons", { lesson: doc, slug: current.slug, revision: current.revision })
    .then(function (result) {
      current.saving = false;
      tools.setBusy(button, false);
      if (result.ok && result.data && typeof result.data.slug === "string") {
        afterSave(doc, result.data, changesAtStart, shown);
        return;
      }
      setSaveState("dirty", "Non enregistrée");
      if (result.status === 409 && result.data && result.data.conflict === true) {
        // The reply stays a refusal for other clients; this page merges with the file as it
        // is now, and says so when that cannot be done (a file gone or unreadable).
        if (current.slug) return mergeAndSave(doc);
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
export function duplicateLesson(doc, button, draftKey, flashText) {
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

export function duplicate(button) {
  clearErrors();
  return duplicateLesson(
    buildDocument(),
    button,
    current.slug,
    "Copie enregistrée : vous travaillez maintenant sur la copie. La fiche d’origine est restée telle qu’elle était enregistrée.",
  );
}

export function remove(button) {
  const title = document.getElementById("general-title-field").value.trim() || current.slug;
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
        .postJson("/api/lessons/" + encodeURIComponent(current.slug) + "/delete")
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

export function exportPdf(button) {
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
