// The A4 preview dialog.
import * as tools from "../teaching-tools.js";
import { buildDocument } from "./document.js";
import { message } from "./status.js";

let previewOpener = null; // where the focus goes back when the A4 preview closes

// Shows `doc` in the A4 preview dialog; `opener` gets the focus back when it closes.
export function showPreview(doc, button, opener, heading) {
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

export function initPreview() {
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
