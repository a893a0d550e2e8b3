// The dialog of archived versions: preview and restore.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";
import { isObject } from "./document.js";
import { dropDraft } from "./drafts.js";
import { showConflict } from "./errors.js";
import { showPreview } from "./preview.js";
import { message } from "./status.js";

// A small button of a version's entry, described by the entry's date; `act` gets the button.
function entryButton(label, extraClass, describedBy, act) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "button button-small" + extraClass;
  button.textContent = label;
  button.setAttribute("aria-describedby", describedBy);
  button.addEventListener("click", function () {
    act(button);
  });
  return button;
}

function versionEntry(version, index) {
  const item = document.createElement("li");
  item.className =
    "version" +
    (version.kind.startsWith("suppression") ? " version-deletion" : "") +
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
  actions.appendChild(entryButton("Aperçu", "", date.id, previewVersion.bind(null, version)));
  actions.appendChild(
    entryButton(
      "Restaurer cette version",
      " button-primary",
      date.id,
      restoreVersion.bind(null, version),
    ),
  );
  item.appendChild(actions);
  return item;
}

function versionsUrl(suffix) {
  return "/api/lessons/" + encodeURIComponent(current.slug) + suffix;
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
        .postJson(versionsUrl("/restore"), { version: version.id, revision: current.revision })
        .then(function (result) {
          tools.setBusy(button, false);
          if (result.ok && result.data && typeof result.data.revision === "string") {
            dropDraft(current.slug).then(function () {
              tools.flash(
                "Version du " +
                  version.date +
                  " restaurée. La version qu’elle remplace est dans les archives.",
              );
              tools.setDirty(false);
              window.location.assign("/lesson/" + encodeURIComponent(current.slug));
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

export function initVersions() {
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
