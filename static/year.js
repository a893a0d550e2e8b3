/*
 * Velumo — programme annuel : choix du canton et de l’année, export PDF et export du
 * calendrier (.ics), déplacement d’une séquence (glisser-déposer sur une autre semaine, ou menu
 * Actions et boîte « Déplacer la séquence… ») et annulation.
 *
 * A sequence moves by whole school weeks through the planner's shift: the page posts the
 * number of school weeks between the two weeks (the holidays have no number, so they are
 * skipped), the server checks every lesson before the first write and replies with what it
 * changed. The page then loads itself anew and shows the confirmation, whose undo button posts
 * those changes back.
 */
import * as tools from "./teaching-tools.js";

const data = JSON.parse(document.getElementById("year-data").textContent);
const NOTICE_KEY = "velumo.year.move";

function yearAddress(canton, year) {
  return "/annee?canton=" + encodeURIComponent(canton) + "&year=" + encodeURIComponent(year);
}

function setupNavigation() {
  const canton = document.getElementById("canton-select");
  const year = document.getElementById("year-select");
  [canton, year].forEach(function (select) {
    select.addEventListener("change", function () {
      window.location.assign(yearAddress(canton.value, year.value));
    });
  });
}

function setupExport() {
  const pdf = document.getElementById("export-button");
  pdf.addEventListener("click", function () {
    tools.setBusy(pdf, true, "Export en cours…");
    tools
      .exportPdf("/pdf/annee", { canton: data.canton, year: data.year }, "year-message")
      .then(function () {
        tools.setBusy(pdf, false);
      });
  });
  const button = document.getElementById("ics-button");
  button.addEventListener("click", function () {
    tools.setBusy(button, true, "Export en cours…");
    tools.exportCalendar(data.canton, data.year, "year-message").then(function () {
      tools.setBusy(button, false);
    });
  });
}

/* Moves */

function remember(notice) {
  try {
    window.sessionStorage.setItem(NOTICE_KEY, JSON.stringify(notice));
  } catch {
    tools.flash(notice.message);
  }
}

function recall() {
  try {
    const text = window.sessionStorage.getItem(NOTICE_KEY);
    window.sessionStorage.removeItem(NOTICE_KEY);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function hideNotice() {
  document.getElementById("move-notice").hidden = true;
}

function showError(text) {
  hideNotice();
  tools.showMessage("year-message", text, "error");
}

function blockSelector(sequence, subject) {
  return (
    '.year-block[data-sequence="' +
    CSS.escape(sequence) +
    '"][data-subject="' +
    CSS.escape(subject) +
    '"]'
  );
}

function showNotice(notice) {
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
      remember({
        message: result.data.message,
        changed: [],
        sequence: notice.sequence,
        subject: notice.subject,
        kind: result.data.skipped && result.data.skipped.length ? "warning" : "success",
      });
      window.location.reload();
    });
  };
  const block =
    notice.sequence !== undefined &&
    document.querySelector(blockSelector(notice.sequence, notice.subject || ""));
  const actions = block && block.querySelector(".year-block-actions");
  if (!undo.hidden) {
    undo.focus();
  } else if (actions) {
    actions.focus();
  }
}

function shift(block, weeks) {
  const sequence = block.dataset.sequence;
  const subject = block.dataset.subject;
  return tools
    .postJson("/api/planner/shift", {
      canton: data.canton,
      year: data.year,
      sequence: sequence,
      subject: subject,
      weeks: weeks,
    })
    .then(function (result) {
      if (result.ok) {
        remember({
          message: result.data.message,
          changed: result.data.changed || [],
          sequence: sequence,
          subject: subject,
        });
        window.location.reload();
      } else if (result.data && result.data.changed && result.data.changed.length > 0) {
        // Stopped midway: what moved can still be taken back.
        remember({ message: result.error, changed: result.data.changed, kind: "warning" });
        window.location.reload();
      }
      return result;
    });
}

function setupDragAndDrop() {
  const table = document.getElementById("year-table");
  let dragged = null;

  function rowOf(event) {
    const row = event.target.closest && event.target.closest("tr.year-row");
    return row && table.contains(row) ? row : null;
  }

  function clearMarks() {
    table.querySelectorAll(".drop-ok, .drop-refused").forEach(function (row) {
      row.classList.remove("drop-ok", "drop-refused");
    });
  }

  table.addEventListener("dragstart", function (event) {
    const block = event.target.closest && event.target.closest(".year-block.is-movable");
    if (!block) return;
    dragged = block;
    block.classList.add("is-dragged");
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", block.dataset.sequence);
  });
  table.addEventListener("dragend", function () {
    if (dragged) dragged.classList.remove("is-dragged");
    dragged = null;
    clearMarks();
  });
  table.addEventListener("dragover", function (event) {
    const row = rowOf(event);
    if (!dragged || !row) return;
    event.preventDefault(); // a holiday week still takes the drop, to say why
    clearMarks();
    row.classList.add(row.dataset.week ? "drop-ok" : "drop-refused");
    event.dataTransfer.dropEffect = "move";
  });
  table.addEventListener("drop", function (event) {
    const row = rowOf(event);
    if (!dragged || !row) return;
    event.preventDefault();
    const block = dragged;
    clearMarks();
    if (!row.dataset.week) {
      const band = row.querySelector(".year-band");
      showError(
        "« " +
          block.dataset.sequence +
          " » ne peut pas commencer là : " +
          (band ? band.textContent.trim() : "pas d’école") +
          ", pas d’école cette semaine-là.",
      );
      return;
    }
    const weeks = Number(row.dataset.week) - Number(block.dataset.firstWeek);
    if (weeks === 0) return; // dropped where it starts
    block.classList.add("is-moving");
    shift(block, weeks).then(function (result) {
      block.classList.remove("is-moving");
      if (!result.ok && !(result.data && result.data.changed && result.data.changed.length)) {
        showError(result.error);
      }
    });
  });
}

function setupMenuAndDialog() {
  const menu = document.getElementById("block-menu");
  const dialog = document.getElementById("shift-dialog");
  const form = document.getElementById("shift-form");
  const select = document.getElementById("shift-week");
  const message = document.getElementById("shift-message");
  const submit = document.getElementById("shift-submit");
  let opener = null;
  let block = null;

  function closeMenu(focusOpener) {
    if (menu.hidden) return;
    menu.hidden = true;
    if (opener) {
      opener.setAttribute("aria-expanded", "false");
      if (focusOpener) opener.focus();
    }
  }

  function openMenu(button) {
    opener = button;
    block = button.closest(".year-block");
    const box = button.getBoundingClientRect();
    menu.style.top = window.scrollY + box.bottom + 4 + "px";
    menu.style.left = Math.max(8, window.scrollX + box.right - 260) + "px";
    menu.hidden = false;
    button.setAttribute("aria-expanded", "true");
    menu.querySelector("[role=menuitem]").focus();
  }

  document.addEventListener("click", function (event) {
    const button = event.target.closest && event.target.closest(".year-block-actions");
    if (button) {
      if (!menu.hidden && opener === button) {
        closeMenu(true);
      } else {
        closeMenu(false);
        openMenu(button);
      }
      return;
    }
    if (!menu.contains(event.target)) closeMenu(false);
  });
  menu.addEventListener("keydown", function (event) {
    if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      closeMenu(true);
    }
  });
  menu.addEventListener("click", function (event) {
    const item = event.target.closest("[data-action=shift]");
    if (!item) return;
    closeMenu(false);
    openDialog();
  });

  function openDialog() {
    const one = block.dataset.lessonOneWeek;
    document.getElementById("shift-sequence").textContent =
      "« " + block.dataset.sequence + " » (" + block.getAttribute("aria-label") + ")";
    if (select.querySelector('option[value="' + CSS.escape(one) + '"]')) select.value = one;
    message.hidden = true;
    dialog.showModal();
    select.focus();
  }

  function closeDialog() {
    dialog.close();
    if (opener) opener.focus();
  }
  document.getElementById("shift-close").addEventListener("click", closeDialog);
  document.getElementById("shift-cancel").addEventListener("click", closeDialog);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    const weeks = Number(select.value) - Number(block.dataset.lessonOneWeek);
    if (weeks === 0) {
      closeDialog();
      return;
    }
    tools.setBusy(submit, true, "Déplacement…");
    shift(block, weeks).then(function (result) {
      tools.setBusy(submit, false);
      if (!result.ok && !(result.data && result.data.changed && result.data.changed.length)) {
        tools.showMessage("shift-message", result.error, "error");
      }
    });
  });
}

setupNavigation();
setupExport();
setupDragAndDrop();
setupMenuAndDialog();
document.getElementById("move-notice-close").addEventListener("click", hideNotice);
const notice = recall();
if (notice) showNotice(notice);
