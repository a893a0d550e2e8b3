/*
 * Velumo — comparaison d’une copie en conflit avec sa fiche, et sa résolution.
 */
import * as tools from "./teaching-tools.js";
import { renderChoices } from "./merge-choices.js";

let comparison = null;
let choices = null;

function message(text, kind) {
  tools.showMessage("conflict-message", text, kind);
  if (text) tools.announce(text);
}

// Back to the home page, which says what became of the copy.
function finish(text) {
  tools.flash(text);
  window.location.href = "/";
}

function save(button) {
  if (choices.pending() > 0) {
    const count = choices.pending();
    message(
      count === 1
        ? "Choisissez la version à garder pour le champ encore en conflit."
        : "Choisissez la version à garder pour les " + count + " champs encore en conflit.",
      "error",
    );
    const first = document.querySelector(".merge-conflict:not(.is-chosen) input");
    if (first) first.focus();
    return;
  }
  tools.setBusy(button, true, "Enregistrement…");
  tools
    .postJson("/api/conflicts/resolve", {
      file: comparison.file,
      revision: comparison.revision,
      lesson: choices.lesson(),
    })
    .then(function (reply) {
      tools.setBusy(button, false);
      if (!reply.ok) {
        message(reply.error, "error");
        return;
      }
      finish(
        "Version fusionnée de « " +
          reply.data.slug +
          ".yaml » enregistrée. La copie en conflit est dans les archives.",
      );
    });
}

function keepBoth(button) {
  tools.setBusy(button, true, "Création…");
  tools.postJson("/api/conflicts/keep-both", { file: comparison.file }).then(function (reply) {
    tools.setBusy(button, false);
    if (!reply.ok) {
      message(reply.error, "error");
      return;
    }
    finish(
      "L’autre version est devenue la fiche « " +
        reply.data.slug +
        ".yaml ». La copie en conflit est dans les archives.",
    );
  });
}

function show(data) {
  comparison = data;
  const root = document.getElementById("conflict");
  const fieldsBox = document.getElementById("merge-fields");
  const summary = document.getElementById("merge-summary");
  const saveButton = document.getElementById("save-merge");
  if (data.revision === null) {
    summary.textContent =
      "La fiche de ce dossier n’existe plus : cette version peut la remplacer telle quelle.";
    saveButton.textContent = "Rétablir cette version";
  } else if (data.fields.length === 0) {
    summary.textContent =
      "Les deux versions sont identiques : enregistrer range la copie dans les archives.";
  } else {
    const conflicts = data.fields.filter((field) => !field.auto).length;
    const automatic = data.fields.length - conflicts;
    const parts = [];
    if (conflicts > 0)
      parts.push(conflicts === 1 ? "1 champ à choisir" : conflicts + " champs à choisir");
    if (automatic > 0) {
      parts.push(automatic === 1 ? "1 champ déjà fusionné" : automatic + " champs déjà fusionnés");
    }
    summary.textContent =
      parts.join(" · ") +
      (data.base === null
        ? ". La version de départ commune n’est pas dans les archives : chaque différence demande un choix."
        : ".");
  }
  choices = renderChoices(fieldsBox, data.fields, data.merged, {
    oursLabel: "Version de ce dossier",
    theirsLabel: root.dataset.theirsLabel,
    idPrefix: "champ",
  });
  document.getElementById("conflict-actions").hidden = false;
  root.setAttribute("aria-busy", "false");
}

function init() {
  const root = document.getElementById("conflict");
  if (!root) return;
  document.getElementById("save-merge").addEventListener("click", function (event) {
    save(event.currentTarget);
  });
  document.getElementById("keep-both").addEventListener("click", function (event) {
    keepBoth(event.currentTarget);
  });
  tools.request("GET", root.dataset.api).then(function (reply) {
    if (!reply.ok) {
      root.setAttribute("aria-busy", "false");
      message(reply.error, "error");
      return;
    }
    show(reply.data);
  });
}

init();
