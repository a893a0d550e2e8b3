/* Velumo — page de choix du dossier de données. */
import * as tools from "./teaching-tools.js";

function init() {
  const form = document.getElementById("setup-form");
  const field = document.getElementById("folder-path");
  const button = document.getElementById("choose-folder");
  const message = document.getElementById("setup-message");
  if (!form || !tools) return;

  field.addEventListener("input", function () {
    field.removeAttribute("aria-invalid");
  });

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    const native = tools.isNative();
    const body = {};
    if (!native) {
      const path = field.value.trim();
      if (path === "") {
        field.setAttribute("aria-invalid", "true");
        tools.showMessage(message, "Indiquez le chemin du dossier à utiliser.", "error");
        field.focus();
        return;
      }
      body.path = path;
    }
    tools.showMessage(message, "", "info");
    tools.setBusy(button, true, native ? "Choix en cours…" : "Préparation du dossier…");
    tools.postJson("/settings/change-data-directory", body).then(function (result) {
      tools.setBusy(button, false);
      if (result.ok && result.data && result.data.ok === true) {
        tools.showMessage(
          message,
          "Dossier choisi : " + result.data.path + ". Ouverture de l’accueil…",
          "success",
        );
        window.location.assign("/");
        return;
      }
      if (result.data && result.data.cancelled === true) {
        tools.showMessage(
          message,
          native
            ? "Aucun dossier choisi. Vous pouvez recommencer quand vous le souhaitez."
            : "Indiquez le chemin du dossier à utiliser.",
          "info",
        );
        button.focus();
        return;
      }
      if (result.status === 404) {
        tools.showMessage(
          message,
          "Le dossier de données se choisit depuis l’application Velumo.",
          "error",
        );
        return;
      }
      if (!native) field.setAttribute("aria-invalid", "true");
      tools.showMessage(message, result.error, "error");
    });
  });
}

// A module runs once the document is parsed.
init();
