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
 *
 * Carrying into the next school year asks the server first where every lesson would fall (a
 * dry run), lists it sequence by sequence, and carries the ticked ones; the next year's page
 * then shows the confirmation with the same undo.
 */
import { moveNotice } from "./move-notice.js";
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

function blockSelector(sequence, subject) {
  return (
    '.year-block[data-sequence="' +
    CSS.escape(sequence) +
    '"][data-subject="' +
    CSS.escape(subject) +
    '"]'
  );
}

// The confirmation waits in the session across the reload that redraws the year; the undo
// button takes the focus, else the moved block's actions.
const notice = moveNotice(NOTICE_KEY, "year-message", function (kept, undo) {
  if (!undo.hidden) return undo;
  const block =
    kept.sequence !== undefined &&
    document.querySelector(blockSelector(kept.sequence, kept.subject || ""));
  return (block && block.querySelector(".year-block-actions")) || null;
});
const remember = notice.remember;
const showError = notice.showError;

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

/* Carry into the next school year */

const DAY_NAMES = {
  monday: "lundi",
  tuesday: "mardi",
  wednesday: "mercredi",
  thursday: "jeudi",
  friday: "vendredi",
};
const DAY_INDEX = { monday: 0, tuesday: 1, wednesday: 2, thursday: 3, friday: 4 };

// "S8 · mardi 12.10.2027, période 2" for a lesson of the dry run.
function whereText(lesson) {
  let text = "S" + lesson.week_number;
  const index = DAY_INDEX[lesson.day];
  if (lesson.monday && index !== undefined) {
    const [year, month, day] = lesson.monday.split("-").map(Number);
    const date = new Date(Date.UTC(year, month - 1, day + index));
    const two = function (n) {
      return String(n).padStart(2, "0");
    };
    text +=
      " · " +
      DAY_NAMES[lesson.day] +
      " " +
      two(date.getUTCDate()) +
      "." +
      two(date.getUTCMonth() + 1) +
      "." +
      date.getUTCFullYear();
  } else if (lesson.monday) {
    const [year, month, day] = lesson.monday.split("-");
    text += " · semaine du " + day + "." + month + "." + year;
  }
  if (lesson.period) text += ", période " + lesson.period;
  return text;
}

// The sequences shown on the page, each once, in page order.
function pageSequences() {
  const seen = new Set();
  const out = [];
  document.querySelectorAll(".year-block.is-movable").forEach(function (block) {
    const key = JSON.stringify([block.dataset.sequence, block.dataset.subject]);
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ sequence: block.dataset.sequence, subject: block.dataset.subject });
  });
  return out;
}

function carryItem(sequence, lessons, index) {
  const item = document.createElement("li");
  item.className = "carry-item";
  const label = document.createElement("label");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.id = "carry-" + index;
  box.dataset.sequence = sequence.sequence;
  box.dataset.subject = sequence.subject;
  const name = document.createElement("span");
  name.textContent = sequence.sequence;
  const subject = document.createElement("span");
  subject.className = "carry-subject";
  subject.textContent = "· " + (sequence.subject || "Sans discipline");
  label.append(box, name, subject);
  const list = document.createElement("ul");
  list.className = "carry-lessons";
  list.id = "carry-" + index + "-lessons";
  let blocked = false;
  lessons.forEach(function (lesson) {
    const line = document.createElement("li");
    const number = lesson.number ? "L" + lesson.number : "L ?";
    if (lesson.warning) {
      blocked = true;
      line.className = "carry-warning";
      line.textContent = number + " « " + lesson.title + " » : " + lesson.warning;
    } else {
      line.textContent = number + " · " + whereText(lesson);
    }
    list.append(line);
  });
  if (blocked) {
    const why = document.createElement("li");
    why.className = "carry-warning";
    why.textContent = "Ne peut pas être reprise : déplacez d’abord ces leçons.";
    list.prepend(why);
  }
  box.checked = !blocked;
  box.disabled = blocked;
  box.setAttribute("aria-describedby", list.id);
  item.append(label, list);
  return item;
}

function setupCarry() {
  const button = document.getElementById("carry-button");
  const dialog = document.getElementById("carry-dialog");
  const form = document.getElementById("carry-form");
  const list = document.getElementById("carry-list");
  const fieldset = document.getElementById("carry-fieldset");
  const status = document.getElementById("carry-status");
  const submit = document.getElementById("carry-submit");

  function request(sequences, dryRun) {
    return tools.postJson("/api/planner/carry", {
      canton: data.canton,
      year: data.year,
      sequences: sequences,
      dry_run: dryRun,
    });
  }

  function close() {
    dialog.close();
    button.focus();
  }

  button.addEventListener("click", function () {
    if (data.next_missing) {
      tools.showMessage("year-message", data.next_missing, "error");
      return;
    }
    const sequences = pageSequences();
    list.replaceChildren();
    fieldset.hidden = true;
    document.getElementById("carry-message").hidden = true;
    submit.disabled = true;
    dialog.showModal();
    document.getElementById("carry-cancel").focus();
    if (sequences.length === 0) {
      status.textContent = "Aucune séquence n’est placée dans cette année scolaire.";
      return;
    }
    status.textContent = "Calcul des dates dans l’année suivante…";
    request(sequences, true).then(function (result) {
      if (!result.ok) {
        status.textContent = "";
        tools.showMessage("carry-message", result.error, "error");
        return;
      }
      sequences.forEach(function (sequence, index) {
        const lessons = result.data.lessons.filter(function (lesson) {
          return lesson.sequence === sequence.sequence && lesson.subject === sequence.subject;
        });
        list.append(carryItem(sequence, lessons, index));
      });
      fieldset.hidden = false;
      const ready = list.querySelectorAll("input:not(:disabled)").length;
      status.textContent =
        ready === sequences.length
          ? "Toutes les séquences peuvent être reprises."
          : ready +
            " séquence" +
            (ready > 1 ? "s" : "") +
            " sur " +
            sequences.length +
            " peu" +
            (ready > 1 ? "vent" : "t") +
            " être reprise" +
            (ready > 1 ? "s" : "") +
            ".";
      submit.disabled = ready === 0;
      const first = list.querySelector("input:not(:disabled)");
      if (first) first.focus();
    });
  });

  document.getElementById("carry-close").addEventListener("click", close);
  document.getElementById("carry-cancel").addEventListener("click", close);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    const ticked = Array.from(list.querySelectorAll("input:checked")).map(function (box) {
      return { sequence: box.dataset.sequence, subject: box.dataset.subject };
    });
    if (ticked.length === 0) {
      tools.showMessage("carry-message", "Cochez au moins une séquence.", "error");
      return;
    }
    tools.setBusy(submit, true, "Reprise…");
    request(ticked, false).then(function (result) {
      tools.setBusy(submit, false);
      const changed = (result.data && result.data.changed) || [];
      if (result.ok || changed.length > 0) {
        remember({
          message: result.ok ? result.data.message : result.error,
          changed: changed,
          kind: result.ok ? "success" : "warning",
        });
        window.location.assign(yearAddress(data.canton, data.next_year));
        return;
      }
      tools.showMessage("carry-message", result.error, "error");
    });
  });
}

setupNavigation();
setupExport();
setupDragAndDrop();
setupMenuAndDialog();
setupCarry();
document.getElementById("move-notice-close").addEventListener("click", notice.hide);
notice.showKept();
