/*
 * Velumo — la confirmation d’un déplacement sur le semainier et le programme annuel : gardée
 * dans la session pendant le rechargement qui redessine la page, puis affichée avec son bouton
 * « Annuler le déplacement ».
 *
 * The undo posts the changes back, keeps the notice's own members (where the focus goes) in
 * the notice that says what it did, and reloads the page.
 */
import * as tools from "./teaching-tools.js";

// The confirmation of the page that keeps it under `key` in the session storage, with its
// errors shown in the message region `messageId`. `focusAfter(notice, undo)` names the element
// that takes the focus once a notice is shown, or null.
export function moveNotice(key, messageId, focusAfter) {
  function remember(notice) {
    try {
      window.sessionStorage.setItem(key, JSON.stringify(notice));
    } catch {
      tools.flash(notice.message);
    }
  }

  function recall() {
    try {
      const text = window.sessionStorage.getItem(key);
      window.sessionStorage.removeItem(key);
      return text ? JSON.parse(text) : null;
    } catch {
      return null;
    }
  }

  function hide() {
    document.getElementById("move-notice").hidden = true;
  }

  function showError(text) {
    hide();
    tools.showMessage(messageId, text, "error");
  }

  function show(notice) {
    const box = document.getElementById("move-notice");
    const text = document.getElementById("move-notice-text");
    const undo = document.getElementById("undo-move");
    box.dataset.kind = notice.kind || "success";
    undo.hidden = !(notice.changed && notice.changed.length > 0);
    box.hidden = false;
    // Filled once the region is shown, so that screen readers announce it.
    text.textContent = "";
    window.setTimeout(function () {
      text.textContent = notice.message;
    }, 50);
    undo.onclick = function () {
      tools.setBusy(undo, true, "Annulation…");
      tools.postJson("/api/planner/undo", { changed: notice.changed }).then(function (result) {
        tools.setBusy(undo, false);
        if (!result.ok) {
          showError(result.error);
          return;
        }
        remember(
          Object.assign({}, notice, {
            message: result.data.message,
            changed: [],
            kind: result.data.skipped && result.data.skipped.length ? "warning" : "success",
          }),
        );
        window.location.reload();
      });
    };
    const target = focusAfter(notice, undo);
    if (target) target.focus();
  }

  // Shows the notice that the last page left, if any.
  function showKept() {
    const notice = recall();
    if (notice) show(notice);
  }

  return { remember, hide, showError, showKept };
}
