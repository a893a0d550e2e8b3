/*
 * Velumo — script commun des pages.
 *
 * This module exports (and window.Velumo holds the same):
 *   isNative()                      true inside the desktop window (its bridge is present)
 *   setDirty(bool), isDirty()       unsaved changes: the window's quit confirmation, or a
 *                                   beforeunload warning in an ordinary browser
 *   request(method, url, body?, options?)  fetch with JSON; resolves to a Result, never rejects
 *   postJson(url, body?, options?)  request("POST", …)
 *   errorText(status, data)         the French text for a failed reply
 *   showMessage(target, text, kind) writes a message in place ("info", "success", "error")
 *   announce(text)                  tells screen readers without showing anything
 *   setBusy(button, busy, label?)   disables a button while its request runs
 *   exportPdf(url, body, target)    stores a PDF export, then opens it (window) or downloads it
 *   exportCalendar(canton, year, target)  stores the school year's .ics file, then downloads
 *                                   it (browser) or names it (window)
 *   onSaveShortcut(handler)         Ctrl+S / Cmd+S
 *   confirm(title, text, label?)    asks in the page's #confirm-dialog; resolves to true when
 *                                   confirmed, gives the focus back to where it was
 *   flash(text), takeFlash()        a message kept for the next page of this tab, and taking it
 *   initDataFolder()                the data-folder actions (#open-folder, #change-folder and
 *                                   the path form of the browser mode), where a page has them
 *
 * A Result is { ok, status, data, error }: `data` is the parsed JSON reply (or null), `ok` is
 * true for a 2xx reply whose JSON does not say "ok": false, and `error` is the French text to
 * show when `ok` is false.
 */
import * as self from "./teaching-tools.js";

const MESSAGES = {
  0: "Velumo ne répond pas. Vérifiez que l’application est toujours ouverte, puis réessayez.",
  400: "La demande n’a pas pu être traitée. Vérifiez les champs, puis réessayez.",
  403: "Accès refusé. Rouvrez Velumo depuis son application, puis réessayez.",
  404: "Élément introuvable : il a peut-être été déplacé ou supprimé entre-temps.",
  405: "Cette action n’est pas disponible ici.",
  409: "Cette fiche a été modifiée ailleurs. Rechargez la page ou dupliquez la fiche.",
  413: "Le contenu envoyé est trop volumineux.",
  415: "Le contenu envoyé n’est pas dans le bon format.",
  500: "Une erreur inattendue s’est produite. Réessayez ; si l’erreur persiste, redémarrez Velumo.",
  setup: "Choisissez d’abord le dossier de données.",
  other: "La demande n’a pas abouti. Réessayez dans un instant.",
};

// The desktop window injects this object before any page script runs. It offers exactly one
// operation; anything else means an ordinary browser.
function bridge() {
  const candidate = window.velumoBridge;
  return candidate && typeof candidate.setDirty === "function" ? candidate : null;
}

export function isNative() {
  return bridge() !== null;
}

let dirty = false;

function warnBeforeUnload(event) {
  if (!dirty) return undefined;
  event.preventDefault();
  event.returnValue = "";
  return "";
}

export function setDirty(value) {
  dirty = value === true;
  const windowBridge = bridge();
  if (windowBridge) {
    try {
      windowBridge.setDirty(dirty);
    } catch {
      // The window went away; nothing is left to warn.
    }
    return;
  }
  if (dirty) {
    window.addEventListener("beforeunload", warnBeforeUnload);
  } else {
    window.removeEventListener("beforeunload", warnBeforeUnload);
  }
}

export function isDirty() {
  return dirty;
}

export function errorText(status, data) {
  if (data && typeof data.error === "string" && data.error.trim() !== "") return data.error;
  return MESSAGES[status] || (status >= 500 ? MESSAGES[500] : MESSAGES.other);
}

function isJsonType(contentType) {
  const type = (contentType || "").split(";")[0].trim().toLowerCase();
  return type === "application/json" || /^application\/.+\+json$/.test(type);
}

export function request(method, url, body, options) {
  options = options || {};
  const init = {
    method: method,
    credentials: "same-origin",
    headers: { Accept: options.accept || "application/json" },
  };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  return fetch(url, init).then(
    function (response) {
      // The local guard sends every request to the setup page while no folder is chosen.
      if (
        response.redirected &&
        new URL(response.url).pathname === "/setup" &&
        window.location.pathname !== "/setup"
      ) {
        window.location.assign("/setup");
        return { ok: false, status: response.status, data: null, error: MESSAGES.setup };
      }
      const parse = isJsonType(response.headers.get("Content-Type"))
        ? response.json().catch(function () {
            return null;
          })
        : Promise.resolve(null);
      return parse.then(function (data) {
        const ok = response.ok && !(data && data.ok === false);
        return {
          ok: ok,
          status: response.status,
          data: data,
          error: ok ? "" : errorText(response.status, data),
        };
      });
    },
    function () {
      return { ok: false, status: 0, data: null, error: MESSAGES[0] };
    },
  );
}

export function postJson(url, body, options) {
  return request("POST", url, body === undefined ? {} : body, options);
}

function element(target) {
  return typeof target === "string" ? document.getElementById(target) : target;
}

export function showMessage(target, text, kind) {
  const box = element(target);
  if (!box) return;
  box.textContent = text || "";
  box.dataset.kind = kind || "info";
  box.hidden = !text;
  // Errors interrupt a screen reader; other messages wait for a pause.
  box.setAttribute("role", kind === "error" ? "alert" : "status");
}

export function announce(text) {
  const region = document.getElementById("velumo-status");
  if (!region) return;
  region.textContent = "";
  window.setTimeout(function () {
    region.textContent = text;
  }, 50);
}

export function setBusy(button, busy, label) {
  if (!button) return;
  if (busy) {
    if (!button.dataset.idleLabel) button.dataset.idleLabel = button.textContent;
    if (label) button.textContent = label;
    button.disabled = true;
    button.setAttribute("aria-busy", "true");
  } else {
    if (button.dataset.idleLabel) button.textContent = button.dataset.idleLabel;
    delete button.dataset.idleLabel;
    button.disabled = false;
    button.removeAttribute("aria-busy");
  }
}

// Exports are always stored in the data folder first. The window cannot download, so it
// asks the server to open the stored file; a browser fetches it.
export function exportPdf(url, body, target) {
  return request("POST", url, body, { accept: "application/json" }).then(function (result) {
    if (!result.ok || !result.data || typeof result.data.filename !== "string") {
      showMessage(target, result.error || MESSAGES.other, "error");
      return result;
    }
    const filename = result.data.filename;
    const stored = "PDF enregistré dans le dossier exports : " + filename + ".";
    if (result.data.native === true) {
      return postJson("/api/exports/" + encodeURIComponent(filename) + "/open").then(
        function (opened) {
          showMessage(target, opened.ok ? stored : opened.error, opened.ok ? "success" : "error");
          return result;
        },
      );
    }
    const link = document.createElement("a");
    link.href = "/exports/" + encodeURIComponent(filename);
    link.download = filename;
    document.body.appendChild(link);
    link.click();
    link.remove();
    showMessage(target, stored, "success");
    return result;
  });
}

// The window has no calendar application to hand the file to: it names the stored file, which
// the teacher imports from the exports folder.
export function exportCalendar(canton, year, target) {
  const body = { canton: canton, year: year };
  return request("POST", "/api/calendar.ics", body, { accept: "application/json" }).then(
    function (result) {
      if (!result.ok || !result.data || typeof result.data.filename !== "string") {
        showMessage(target, result.error || MESSAGES.other, "error");
        return result;
      }
      const filename = result.data.filename;
      if (result.data.native !== true) {
        const link = document.createElement("a");
        link.href = "/exports/" + encodeURIComponent(filename);
        link.download = filename;
        document.body.appendChild(link);
        link.click();
        link.remove();
      }
      showMessage(
        target,
        "Calendrier enregistré dans le dossier exports : " +
          filename +
          ". Importez-le dans votre agenda ; une nouvelle importation met à jour les leçons.",
        "success",
      );
      return result;
    },
  );
}

export function onSaveShortcut(handler) {
  document.addEventListener("keydown", function (event) {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "s") {
      event.preventDefault();
      handler(event);
    }
  });
}

// The page's own confirmation dialog, so that a screen reader hears its title and text and
// Escape cancels; window.confirm where <dialog> is missing.
export function confirm(title, text, label) {
  const dialog = document.getElementById("confirm-dialog");
  const button = document.getElementById("confirm-button");
  if (!dialog || typeof dialog.showModal !== "function") {
    return Promise.resolve(window.confirm(title + "\n" + text));
  }
  const opener = document.activeElement;
  document.getElementById("confirm-title").textContent = title;
  document.getElementById("confirm-text").textContent = text;
  button.textContent = label || "Supprimer";
  dialog.returnValue = "";
  return new Promise(function (resolve) {
    dialog.addEventListener("close", function done() {
      dialog.removeEventListener("close", done);
      if (opener && opener !== document.body && document.contains(opener)) opener.focus();
      resolve(dialog.returnValue === "confirm");
    });
    dialog.showModal();
    document.getElementById("confirm-cancel").focus();
  });
}

const FLASH_KEY = "velumo.flash";

export function flash(text) {
  try {
    window.sessionStorage.setItem(FLASH_KEY, text);
  } catch {
    // Storage may be off; the next page simply says nothing.
  }
}

export function takeFlash() {
  try {
    const text = window.sessionStorage.getItem(FLASH_KEY);
    window.sessionStorage.removeItem(FLASH_KEY);
    return text || "";
  } catch {
    return "";
  }
}

// The window opens its folder dialog; a browser has none, so the path is typed in the page.
// After a switch the home page shows the new folder's lessons; unsaved changes of the page
// would belong to the previous folder, so they are confirmed away first.
export function initDataFolder() {
  const open = document.getElementById("open-folder");
  const change = document.getElementById("change-folder");
  const panel = document.getElementById("folder-form");
  const field = document.getElementById("folder-path");
  const submit = document.getElementById("folder-submit");
  const message = "folder-message";
  if (!open || !change) return;

  open.addEventListener("click", function () {
    setBusy(open, true, "Ouverture…");
    postJson("/settings/open-data-directory").then(function (result) {
      setBusy(open, false);
      showMessage(
        message,
        result.ok ? "Le dossier s’ouvre dans le gestionnaire de fichiers." : result.error,
        result.ok ? "success" : "error",
      );
    });
  });

  function switchTo(body, button) {
    const ready = isDirty()
      ? confirm(
          "Changer de dossier ?",
          "Les modifications non enregistrées de cette leçon seront perdues.",
          "Changer de dossier",
        )
      : Promise.resolve(true);
    ready.then(function (confirmed) {
      if (!confirmed) return;
      setBusy(button, true, "Changement…");
      postJson("/settings/change-data-directory", body).then(function (result) {
        setBusy(button, false);
        if (result.ok && result.data && result.data.ok === true) {
          flash("Nouveau dossier de données : " + result.data.path + ".");
          setDirty(false);
          window.location.assign("/");
          return;
        }
        if (result.data && result.data.cancelled === true) {
          showMessage(message, "Aucun dossier choisi : rien n’a changé.", "info");
          return;
        }
        if (field && !isNative()) field.setAttribute("aria-invalid", "true");
        showMessage(message, result.error, "error");
      });
    });
  }

  change.addEventListener("click", function () {
    if (isNative() || !panel) {
      switchTo({}, change);
      return;
    }
    panel.hidden = false;
    field.focus();
  });
  if (!panel) return;

  function submitPath() {
    const path = field.value.trim();
    if (path === "") {
      field.setAttribute("aria-invalid", "true");
      showMessage(message, "Indiquez le chemin du dossier à utiliser.", "error");
      field.focus();
      return;
    }
    switchTo({ path: path }, submit);
  }
  submit.addEventListener("click", submitPath);
  field.addEventListener("input", function () {
    field.removeAttribute("aria-invalid");
  });
  field.addEventListener("keydown", function (event) {
    if (event.key === "Enter") {
      event.preventDefault();
      submitPath();
    }
  });
  function closePanel() {
    panel.hidden = true;
    field.removeAttribute("aria-invalid");
    showMessage(message, "", "info");
    change.focus();
  }
  document.getElementById("folder-cancel").addEventListener("click", closePanel);
  panel.addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      event.preventDefault();
      closePanel();
    }
  });
}

// Parts of a page meant only for the window ([data-native-only]) or only for a browser
// ([data-browser-only]).
function applyMode() {
  const native = isNative();
  document.documentElement.dataset.mode = native ? "native" : "browser";
  document.querySelectorAll("[data-native-only]").forEach(function (node) {
    node.hidden = !native;
  });
  document.querySelectorAll("[data-browser-only]").forEach(function (node) {
    node.hidden = native;
  });
}

function markCurrentPage() {
  document.querySelectorAll(".app-nav a").forEach(function (link) {
    if (link.pathname === window.location.pathname) link.setAttribute("aria-current", "page");
  });
}

// The same operations for scripts that are not modules and for the browser tests.
window.Velumo = self;

// Every page, once parsed (a module runs then).
applyMode();
markCurrentPage();
