/*
 * Velumo — semainier : navigation entre les semaines, les cantons et les années, export PDF,
 * réglages de la grille, déplacement des leçons (glisser-déposer, menu Actions, décalage
 * d’une séquence) et annulation.
 *
 * The page carries its week in the address (/semainier?canton=…&year=…&week=…); every move
 * loads the page anew so that the grid always comes from the server. Moves stay within the
 * calendars' bounds thanks to canton_limits and year_limits.
 *
 * Moving a lesson never writes a field from here: the page posts the cell to the server, which
 * checks it, saves the lesson at the revision it reads and replies with what it changed. The
 * page then loads itself anew and shows the confirmation, whose undo button posts those
 * changes back.
 */
import { moveNotice } from "./move-notice.js";
import * as tools from "./teaching-tools.js";

const data = JSON.parse(document.getElementById("planner-data").textContent);

function weekAddress(canton, year, week) {
  return (
    "/semainier?canton=" +
    encodeURIComponent(canton) +
    "&year=" +
    encodeURIComponent(year) +
    "&week=" +
    encodeURIComponent(week)
  );
}

// The same week number when the other calendar has it, else its last week.
function clampWeek(week, limit) {
  if (typeof limit !== "number" || limit < 1) return week;
  return Math.max(1, Math.min(week, limit));
}

function go(address) {
  window.location.assign(address);
}

function setupNavigation() {
  const form = document.getElementById("week-form");
  const canton = document.getElementById("canton-select");
  const year = document.getElementById("year-select");
  const week = document.getElementById("week-select");

  canton.addEventListener("change", function () {
    go(
      weekAddress(canton.value, data.year, clampWeek(data.week, data.canton_limits[canton.value])),
    );
  });
  year.addEventListener("change", function () {
    go(weekAddress(data.canton, year.value, clampWeek(data.week, data.year_limits[year.value])));
  });
  week.addEventListener("change", function () {
    go(weekAddress(data.canton, data.year, week.value));
  });
  // Without a script the form is sent as it is; with one, every change already moved.
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    go(weekAddress(canton.value, year.value, week.value));
  });

  document.addEventListener("keydown", function (event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (document.querySelector("dialog[open]")) return;
    const target = event.target;
    const inControl =
      target &&
      target.closest &&
      target.closest("input, select, textarea, button, [contenteditable]");
    let previous = null;
    if (
      (event.altKey && event.key === "PageUp") ||
      (!event.altKey && !inControl && event.key === "ArrowLeft")
    ) {
      previous = true;
    } else if (
      (event.altKey && event.key === "PageDown") ||
      (!event.altKey && !inControl && event.key === "ArrowRight")
    ) {
      previous = false;
    }
    if (previous === null) return;
    const link = document.getElementById(previous ? "previous-week" : "next-week");
    if (link && link.tagName === "A") {
      event.preventDefault();
      go(link.getAttribute("href"));
    }
  });
}

// The week's sheet alone, or its folder for a substitute: the sheet, then every lesson of
// the grid.
function setupExport() {
  const ics = document.getElementById("ics-button");
  ics.addEventListener("click", function () {
    tools.setBusy(ics, true, "Export en cours…");
    tools.exportCalendar(data.canton, data.year, "planner-message").then(function () {
      tools.setBusy(ics, false);
    });
  });
  for (const [id, url] of [
    ["export-button", "/pdf/planner"],
    ["folder-button", "/pdf/planner/folder"],
  ]) {
    const button = document.getElementById(id);
    button.addEventListener("click", function () {
      tools.setBusy(button, true, "Export en cours…");
      tools
        .exportPdf(
          url,
          { canton: data.canton, year: data.year, week: data.week },
          "planner-message",
        )
        .then(function () {
          tools.setBusy(button, false);
        });
    });
  }
}

// Whole numbers go as numbers; anything else goes as typed, so that the server's French
// message explains what is wrong.
function periodValue(input) {
  const text = input.value.trim();
  return /^[0-9]+$/.test(text) ? Number(text) : text;
}

function setupSettings() {
  const dialog = document.getElementById("settings-dialog");
  const form = document.getElementById("settings-form");
  const morning = document.getElementById("settings-morning");
  const afternoon = document.getElementById("settings-afternoon");
  const wednesday = document.getElementById("settings-wednesday");
  const save = document.getElementById("settings-save");
  const message = document.getElementById("settings-message");
  let opener = null;

  function radios() {
    return Array.prototype.slice.call(form.querySelectorAll("input[name=canton]"));
  }

  function clearErrors() {
    [morning, afternoon, wednesday].concat(radios()).forEach(function (field) {
      field.removeAttribute("aria-invalid");
    });
    tools.showMessage(message, "", "error");
  }

  // The dialog always opens on the saved settings, whatever an earlier visit left in it.
  function reset() {
    morning.value = String(data.settings.morning);
    afternoon.value = String(data.settings.afternoon);
    wednesday.checked = data.settings.wednesday_afternoon === true;
    radios().forEach(function (radio) {
      radio.checked = radio.value === data.settings.canton;
    });
    clearErrors();
  }

  function open(event) {
    opener = event && event.currentTarget ? event.currentTarget : null;
    reset();
    dialog.showModal();
    morning.focus();
    morning.select();
  }

  function close() {
    if (dialog.open) dialog.close();
  }

  dialog.addEventListener("close", function () {
    if (opener && document.body.contains(opener)) opener.focus();
  });
  document.getElementById("settings-button").addEventListener("click", open);
  document.querySelectorAll("[data-open-settings]").forEach(function (button) {
    button.addEventListener("click", open);
  });
  document.getElementById("settings-cancel").addEventListener("click", close);
  document.getElementById("settings-close").addEventListener("click", close);
  // A click on the backdrop (outside the form) closes, as Escape does.
  dialog.addEventListener("click", function (event) {
    if (event.target === dialog) close();
  });

  function markInvalid(text, body) {
    let fields = [];
    if (/périodes par demi-journée/.test(text)) {
      [
        [morning, body.morning],
        [afternoon, body.afternoon],
      ].forEach(function (pair) {
        const value = pair[1];
        if (typeof value !== "number" || value < 0 || value > 10) fields.push(pair[0]);
      });
      if (fields.length === 0) fields = [morning, afternoon];
    } else if (/au moins une période/.test(text)) {
      fields = [morning, afternoon];
    } else if (/mercredi/i.test(text)) {
      fields = [wednesday];
    } else if (/[Cc]anton/.test(text)) {
      fields = radios();
    }
    fields.forEach(function (field) {
      field.setAttribute("aria-invalid", "true");
    });
    if (fields.length > 0) fields[0].focus();
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    clearErrors();
    const checked = radios().filter(function (radio) {
      return radio.checked;
    })[0];
    const body = {
      morning: periodValue(morning),
      afternoon: periodValue(afternoon),
      wednesday_afternoon: wednesday.checked,
      canton: checked ? checked.value : data.settings.canton,
    };
    tools.setBusy(save, true, "Enregistrement…");
    tools.postJson("/api/planner/settings", body).then(function (result) {
      tools.setBusy(save, false);
      if (!result.ok) {
        tools.showMessage(message, result.error, "error");
        markInvalid(result.error, body);
        return;
      }
      tools.flash("Réglages enregistrés : la grille est à jour.");
      close();
      // A new opening canton is shown at once; otherwise the same week with its new grid.
      if (body.canton !== data.settings.canton && body.canton !== data.canton) {
        go(
          weekAddress(
            body.canton,
            data.year,
            clampWeek(data.week, data.canton_limits[body.canton]),
          ),
        );
      } else {
        window.location.reload();
      }
    });
  });
}

function showSavedNotice() {
  const text = tools.takeFlash();
  if (text) tools.showMessage("planner-message", text, "success");
}

/* Moves */

const MOVE_KEY = "velumo.planner.move";
const DAY_INDEX = { monday: 0, tuesday: 1, wednesday: 2, thursday: 3, friday: 4 };

function two(n) {
  return (n < 10 ? "0" : "") + n;
}

function parseDate(iso) {
  const parts = iso.split("-").map(Number);
  return new Date(Date.UTC(parts[0], parts[1] - 1, parts[2]));
}

function dayMonth(date) {
  return two(date.getUTCDate()) + "." + two(date.getUTCMonth() + 1);
}

// "26.10 – 30.10.2026": the school week's Monday to Friday.
function weekDates(week) {
  const iso = data.calendar.weeks[week - 1];
  if (!iso) return "";
  const monday = parseDate(iso);
  const friday = new Date(monday.getTime() + 4 * 86400000);
  return dayMonth(monday) + " – " + dayMonth(friday) + "." + friday.getUTCFullYear();
}

// The confirmation waits in the session across the reload that redraws the grid; the moved
// card takes the focus back, else the undo button.
const notice = moveNotice(MOVE_KEY, "planner-message", function (kept, undo) {
  const card =
    kept.focus &&
    document.querySelector('.card-wrap[data-slug="' + CSS.escape(kept.focus) + '"] .lesson-card');
  return card || (undo.hidden ? null : undo);
});
const remember = notice.remember;
const showError = notice.showError;

// After a move: the new grid, the sentence, and the way back for as long as it is shown.
function afterChange(result, focusSlug) {
  remember({
    message: result.data.message,
    changed: result.data.changed || [],
    focus: focusSlug || "",
  });
  window.location.reload();
}

// The lesson posted at the revision that the page was drawn from: a lesson changed since
// is refused with the usual conflict message, and nothing moves.
function move(card, week, day, period) {
  return tools.postJson("/api/planner/move", {
    slug: card.dataset.slug,
    revision: card.dataset.revision || "",
    canton: data.canton,
    year: data.year,
    week: Number(week),
    day: day,
    period: Number(period),
  });
}

function shift(card, weeks) {
  return tools
    .postJson("/api/planner/shift", {
      canton: data.canton,
      year: data.year,
      sequence: card.dataset.sequence,
      subject: card.dataset.subject,
      weeks: weeks,
    })
    .then(function (result) {
      if (result.ok) {
        afterChange(result, card.dataset.slug);
      } else if (result.data && result.data.changed && result.data.changed.length > 0) {
        // Stopped midway: what moved can still be taken back.
        remember({
          message: result.error,
          changed: result.data.changed,
          focus: "",
          kind: "warning",
        });
        window.location.reload();
      } else {
        showError(result.error);
      }
    });
}

function setupDragAndDrop() {
  const grid = document.getElementById("week-grid");
  let dragged = null;

  // Why a cell takes no lesson, or "" when it does.
  function refusal(cell) {
    if (cell.classList.contains("closed")) {
      return (
        cell.textContent.replace(/\s+/g, " ").replace("Pas d’école", "").trim() +
        " : pas d’école ce jour-là."
      );
    }
    if (cell.classList.contains("off")) {
      return "Mercredi après-midi sans cours : activez-le dans les réglages pour y placer une leçon.";
    }
    return "";
  }

  function targetOf(event) {
    const cell = event.target.closest && event.target.closest("td.slot, td.span-cell");
    return cell && grid.contains(cell) ? cell : null;
  }

  function clearMarks() {
    grid.querySelectorAll(".drop-ok, .drop-refused").forEach(function (cell) {
      cell.classList.remove("drop-ok", "drop-refused");
    });
  }

  document.addEventListener("dragstart", function (event) {
    const card = event.target.closest && event.target.closest(".card-wrap");
    if (!card) return;
    dragged = card;
    card.classList.add("is-dragged");
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", card.dataset.title);
  });
  document.addEventListener("dragend", function () {
    if (dragged) dragged.classList.remove("is-dragged");
    dragged = null;
    clearMarks();
  });
  grid.addEventListener("dragover", function (event) {
    const cell = targetOf(event);
    if (!dragged || !cell) return;
    event.preventDefault(); // a refused cell still takes the drop, to say why
    clearMarks();
    const refused = refusal(cell) !== "";
    cell.classList.add(refused ? "drop-refused" : "drop-ok");
    event.dataTransfer.dropEffect = "move";
  });
  grid.addEventListener("dragleave", function (event) {
    const cell = targetOf(event);
    if (cell && !cell.contains(event.relatedTarget))
      cell.classList.remove("drop-ok", "drop-refused");
  });
  grid.addEventListener("drop", function (event) {
    const cell = targetOf(event);
    if (!dragged || !cell) return;
    event.preventDefault();
    const card = dragged;
    clearMarks();
    const reason = refusal(cell);
    if (reason) {
      showError("« " + card.dataset.title + " » ne peut pas aller là. " + reason);
      return;
    }
    if (
      card.dataset.day === cell.dataset.day &&
      card.dataset.period === cell.dataset.period &&
      card.closest("td.slot")
    ) {
      return; // dropped where it was
    }
    card.classList.add("is-moving");
    move(card, data.week, cell.dataset.day, cell.dataset.period).then(function (result) {
      card.classList.remove("is-moving");
      if (result.ok) {
        afterChange(result, card.dataset.slug);
      } else {
        showError(result.error); // the card has not left its place
      }
    });
  });
}

function setupActions() {
  const menu = document.getElementById("card-menu");
  const dialog = document.getElementById("move-dialog");
  const form = document.getElementById("move-form");
  const week = document.getElementById("move-week");
  const day = document.getElementById("move-day");
  const period = document.getElementById("move-period");
  const dates = document.getElementById("move-week-dates");
  const message = document.getElementById("move-message");
  const submit = document.getElementById("move-submit");
  let current = null; // the card whose menu or dialog is open
  let opener = null;

  function items() {
    return Array.prototype.filter.call(menu.querySelectorAll("[role=menuitem]"), function (item) {
      return !item.parentNode.hidden;
    });
  }

  function closeMenu(returnFocus) {
    if (menu.hidden) return;
    menu.hidden = true;
    if (opener) {
      opener.setAttribute("aria-expanded", "false");
      if (returnFocus) opener.focus();
    }
  }

  // Under its button, within the window.
  function place() {
    const box = opener.getBoundingClientRect();
    const left = Math.min(
      box.left + window.scrollX,
      window.scrollX + document.documentElement.clientWidth - menu.offsetWidth - 8,
    );
    menu.style.top = box.bottom + window.scrollY + 4 + "px";
    menu.style.left = Math.max(8, left) + "px";
  }

  window.addEventListener("resize", function () {
    if (!menu.hidden) place();
  });
  document.querySelector(".grid-scroll").addEventListener("scroll", function () {
    if (!menu.hidden) place();
  });

  function openMenu(button, focusLast) {
    current = button.closest(".card-wrap");
    opener = button;
    const canShift = current.hasAttribute("data-in-sequence");
    menu.querySelector('[data-action="later"]').parentNode.hidden = !canShift;
    menu.querySelector('[data-action="earlier"]').parentNode.hidden = !canShift;
    menu.setAttribute("aria-label", "Actions pour « " + current.dataset.title + " »");
    menu.hidden = false;
    place();
    button.setAttribute("aria-expanded", "true");
    const list = items();
    list[focusLast ? list.length - 1 : 0].focus();
  }

  document.addEventListener("click", function (event) {
    const button = event.target.closest && event.target.closest(".card-actions");
    if (button) {
      event.preventDefault();
      if (!menu.hidden && opener === button) {
        closeMenu(true);
      } else {
        closeMenu(false);
        openMenu(button, false);
      }
      return;
    }
    if (!menu.hidden && !menu.contains(event.target)) closeMenu(false);
  });

  document.addEventListener("keydown", function (event) {
    const button = event.target.closest && event.target.closest(".card-actions");
    if (button && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      event.preventDefault();
      openMenu(button, event.key === "ArrowUp");
    }
  });

  menu.addEventListener("keydown", function (event) {
    const list = items();
    const index = list.indexOf(document.activeElement);
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      list[(index + step + list.length) % list.length].focus();
    } else if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      list[event.key === "Home" ? 0 : list.length - 1].focus();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeMenu(true);
    } else if (event.key === "Tab") {
      closeMenu(false);
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      event.preventDefault(); // not a change of week while the menu is open
    }
  });

  menu.addEventListener("click", function (event) {
    const item = event.target.closest("[role=menuitem]");
    if (!item) return;
    const card = current;
    closeMenu(false);
    if (item.dataset.action === "move") {
      openDialog(card);
    } else {
      if (opener) opener.focus();
      shift(card, item.dataset.action === "later" ? 1 : -1);
    }
  });

  function showDates() {
    dates.textContent = weekDates(Number(week.value));
  }

  function openDialog(card) {
    current = card;
    document.getElementById("move-lesson").textContent = "« " + card.dataset.title + " »";
    document.getElementById("move-title").textContent = "Déplacer la leçon";
    week.value = String(data.week);
    if (card.dataset.day in DAY_INDEX) day.value = card.dataset.day;
    if (period.querySelector('option[value="' + card.dataset.period + '"]')) {
      period.value = card.dataset.period;
    }
    showDates();
    tools.showMessage(message, "", "error");
    dialog.showModal();
    week.focus();
  }

  function closeDialog() {
    if (dialog.open) dialog.close();
  }

  week.addEventListener("change", showDates);
  document.getElementById("move-cancel").addEventListener("click", closeDialog);
  document.getElementById("move-close").addEventListener("click", closeDialog);
  dialog.addEventListener("click", function (event) {
    if (event.target === dialog) closeDialog();
  });
  dialog.addEventListener("close", function () {
    if (opener && document.body.contains(opener)) opener.focus();
  });

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    const card = current;
    tools.showMessage(message, "", "error");
    tools.setBusy(submit, true, "Déplacement…");
    move(card, week.value, day.value, period.value).then(function (result) {
      tools.setBusy(submit, false);
      if (!result.ok) {
        tools.showMessage(message, result.error, "error");
        return;
      }
      closeDialog();
      afterChange(result, Number(week.value) === data.week ? card.dataset.slug : "");
    });
  });

  document.getElementById("move-notice-close").addEventListener("click", function () {
    notice.hide();
    document.getElementById("planner-heading").focus();
  });
}

/* The school's own calendar: its closure days and the school years it adds */

const FRENCH_DAY = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];

function swissDate(iso) {
  const date = parseDate(iso);
  return dayMonth(date) + "." + date.getUTCFullYear();
}

let closureRowCount = 0;

// One closure as a row of three labelled fields and a button that removes it.
function closureRow(list, closure) {
  closureRowCount += 1;
  const id = "closure-" + closureRowCount;
  const row = document.createElement("li");
  row.className = "closure-row";
  const fields = [
    ["first", "Premier jour", "date"],
    ["last", "Dernier jour", "date"],
    ["name", "Nom", "text"],
  ];
  fields.forEach(function (field) {
    const wrap = document.createElement("div");
    wrap.className = "field";
    const label = document.createElement("label");
    label.htmlFor = id + "-" + field[0];
    label.textContent = field[1];
    const input = document.createElement("input");
    input.type = field[2];
    input.id = id + "-" + field[0];
    input.dataset.member = field[0];
    input.value = (closure && closure[field[0]]) || "";
    wrap.append(label, input);
    row.append(wrap);
  });
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "button";
  remove.textContent = "Retirer";
  remove.addEventListener("click", function () {
    const next = row.nextElementSibling || row.previousElementSibling;
    row.remove();
    const focus = next ? next.querySelector("input") : list.parentElement.querySelector("button");
    if (focus) focus.focus();
  });
  row.append(remove);
  list.append(row);
  return row;
}

// The rows as closures; a row left empty is no closure, one day needs no last day.
function closuresOf(list) {
  const out = [];
  list.querySelectorAll(".closure-row").forEach(function (row) {
    const value = {};
    row.querySelectorAll("input").forEach(function (input) {
      value[input.dataset.member] = input.value.trim();
    });
    if (!value.first && !value.last && !value.name) return;
    if (!value.last) value.last = value.first;
    out.push({ first: value.first, last: value.last, name: value.name });
  });
  return out;
}

function previewOf(years, notes) {
  const area = document.createElement("div");
  years.forEach(function (year) {
    const title = document.createElement("h4");
    title.textContent =
      (data.cantons[year.canton] || year.canton) +
      " · " +
      year.year +
      "–" +
      (year.year + 1) +
      " : du " +
      swissDate(year.start) +
      " au " +
      swissDate(year.end) +
      ", " +
      year.weeks.length +
      " semaines d’école";
    const weeks = document.createElement("ol");
    weeks.setAttribute("aria-label", "Semaines scolaires");
    year.weeks.forEach(function (week) {
      const item = document.createElement("li");
      item.textContent = "Semaine " + week.number + " · lundi " + swissDate(week.monday);
      weeks.append(item);
    });
    const closures = document.createElement("ul");
    closures.setAttribute("aria-label", "Fermetures");
    year.closures.forEach(function (closure) {
      const item = document.createElement("li");
      item.textContent =
        closure.name +
        " : " +
        (closure.first === closure.last
          ? FRENCH_DAY[parseDate(closure.first).getUTCDay()] + " " + swissDate(closure.first)
          : "du " + swissDate(closure.first) + " au " + swissDate(closure.last));
      closures.append(item);
    });
    area.append(title, closures, weeks);
  });
  (notes || []).forEach(function (note) {
    const item = document.createElement("p");
    item.className = "hint";
    item.textContent = note;
    area.append(item);
  });
  return area;
}

function setupOwnCalendar() {
  const dialog = document.getElementById("settings-dialog");
  const rows = document.getElementById("closure-rows");
  const closuresSave = document.getElementById("closures-save");
  const closuresMessage = document.getElementById("closures-message");
  const yearRows = document.getElementById("year-closure-rows");
  const yearCanton = document.getElementById("year-canton");
  const yearNumber = document.getElementById("year-start-year");
  const yearStart = document.getElementById("year-start");
  const yearEnd = document.getElementById("year-end");
  const yearIcs = document.getElementById("year-ics");
  const yearMessage = document.getElementById("year-message");
  const previewButton = document.getElementById("year-preview");
  const previewArea = document.getElementById("year-preview-area");
  const confirmButton = document.getElementById("year-confirm");
  let checkedBody = null;
  const canton = data.settings.canton;

  function clearPreview() {
    checkedBody = null;
    previewArea.hidden = true;
    previewArea.replaceChildren();
    confirmButton.hidden = true;
  }

  // Each opening shows what the data folder holds now.
  function load() {
    rows.replaceChildren();
    clearPreview();
    tools.showMessage(closuresMessage, "", "error");
    tools.showMessage(yearMessage, "", "error");
    tools.request("GET", "/api/calendars").then(function (result) {
      if (!result.ok) {
        tools.showMessage(closuresMessage, result.error, "error");
        return;
      }
      result.data.closures
        .filter(function (closure) {
          return closure.canton === canton;
        })
        .forEach(function (closure) {
          closureRow(rows, closure);
        });
    });
  }

  document.getElementById("settings-button").addEventListener("click", load);
  document.querySelectorAll("[data-open-settings]").forEach(function (button) {
    button.addEventListener("click", load);
  });
  document.getElementById("closure-add").addEventListener("click", function () {
    closureRow(rows).querySelector("input").focus();
  });
  document.getElementById("year-closure-add").addEventListener("click", function () {
    clearPreview();
    closureRow(yearRows).querySelector("input").focus();
  });
  [yearCanton, yearNumber, yearStart, yearEnd, yearIcs].forEach(function (field) {
    field.addEventListener("change", clearPreview);
  });
  yearRows.addEventListener("input", clearPreview);

  closuresSave.addEventListener("click", function () {
    tools.setBusy(closuresSave, true, "Enregistrement…");
    tools
      .postJson("/api/calendars/closures", { canton: canton, closures: closuresOf(rows) })
      .then(function (result) {
        tools.setBusy(closuresSave, false);
        if (!result.ok) {
          tools.showMessage(closuresMessage, result.error, "error");
          return;
        }
        tools.flash("Jours sans école enregistrés : le semainier est à jour.");
        if (dialog.open) dialog.close();
        window.location.reload();
      });
  });

  function yearBody() {
    const file = yearIcs.files && yearIcs.files[0];
    if (file) {
      return file.text().then(function (text) {
        return { canton: yearCanton.value, ics: text };
      });
    }
    return Promise.resolve({
      canton: yearCanton.value,
      year: yearNumber.value.trim(),
      start: yearStart.value,
      end: yearEnd.value,
      closures: closuresOf(yearRows),
    });
  }

  previewButton.addEventListener("click", function () {
    clearPreview();
    tools.showMessage(yearMessage, "", "error");
    tools.setBusy(previewButton, true, "Vérification…");
    yearBody().then(function (body) {
      tools.postJson("/api/calendars/preview", body).then(function (result) {
        tools.setBusy(previewButton, false);
        if (!result.ok) {
          tools.showMessage(yearMessage, result.error, "error");
          return;
        }
        checkedBody = body;
        previewArea.replaceChildren(previewOf(result.data.years, result.data.notes));
        previewArea.hidden = false;
        confirmButton.hidden = false;
        previewArea.focus();
      });
    });
  });

  confirmButton.addEventListener("click", function () {
    if (!checkedBody) return;
    tools.setBusy(confirmButton, true, "Ajout…");
    tools.postJson("/api/calendars/years", checkedBody).then(function (result) {
      tools.setBusy(confirmButton, false);
      if (!result.ok) {
        tools.showMessage(yearMessage, result.error, "error");
        return;
      }
      tools.flash("Année scolaire ajoutée : elle est proposée dans le semainier.");
      if (dialog.open) dialog.close();
      window.location.reload();
    });
  });
}

function start() {
  setupNavigation();
  setupExport();
  setupSettings();
  setupOwnCalendar();
  setupDragAndDrop();
  setupActions();
  showSavedNotice();
  notice.showKept();
}

// A module runs once the document is parsed.
start();
