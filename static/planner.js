/*
 * Velumo — semainier : navigation entre les semaines, les cantons et les années, export PDF,
 * réglages de la grille.
 *
 * The page carries its week in the address (/semainier?canton=…&year=…&week=…); every move
 * loads the page anew so that the grid always comes from the server. Moves stay within the
 * calendars' bounds thanks to canton_limits and year_limits.
 */
(function () {
  "use strict";

  var data = JSON.parse(document.getElementById("planner-data").textContent);

  function weekAddress(canton, year, week) {
    return "/semainier?canton=" + encodeURIComponent(canton) + "&year=" + encodeURIComponent(year) +
      "&week=" + encodeURIComponent(week);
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
    var form = document.getElementById("week-form");
    var canton = document.getElementById("canton-select");
    var year = document.getElementById("year-select");
    var week = document.getElementById("week-select");

    canton.addEventListener("change", function () {
      go(weekAddress(canton.value, data.year, clampWeek(data.week, data.canton_limits[canton.value])));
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
      var target = event.target;
      var inControl = target && target.closest &&
        target.closest("input, select, textarea, button, [contenteditable]");
      var previous = null;
      if ((event.altKey && event.key === "PageUp") ||
          (!event.altKey && !inControl && event.key === "ArrowLeft")) {
        previous = true;
      } else if ((event.altKey && event.key === "PageDown") ||
                 (!event.altKey && !inControl && event.key === "ArrowRight")) {
        previous = false;
      }
      if (previous === null) return;
      var link = document.getElementById(previous ? "previous-week" : "next-week");
      if (link && link.tagName === "A") {
        event.preventDefault();
        go(link.getAttribute("href"));
      }
    });
  }

  function setupExport() {
    var button = document.getElementById("export-button");
    button.addEventListener("click", function () {
      Velumo.setBusy(button, true, "Export en cours…");
      Velumo.exportPdf("/pdf/planner", { canton: data.canton, year: data.year, week: data.week },
        "planner-message").then(function () {
        Velumo.setBusy(button, false);
      });
    });
  }

  // Whole numbers go as numbers; anything else goes as typed, so that the server's French
  // message explains what is wrong.
  function periodValue(input) {
    var text = input.value.trim();
    return /^[0-9]+$/.test(text) ? Number(text) : text;
  }

  function setupSettings() {
    var dialog = document.getElementById("settings-dialog");
    var form = document.getElementById("settings-form");
    var morning = document.getElementById("settings-morning");
    var afternoon = document.getElementById("settings-afternoon");
    var wednesday = document.getElementById("settings-wednesday");
    var save = document.getElementById("settings-save");
    var message = document.getElementById("settings-message");
    var opener = null;

    function radios() {
      return Array.prototype.slice.call(form.querySelectorAll("input[name=canton]"));
    }

    function clearErrors() {
      [morning, afternoon, wednesday].concat(radios()).forEach(function (field) {
        field.removeAttribute("aria-invalid");
      });
      Velumo.showMessage(message, "", "error");
    }

    // The dialog always opens on the saved settings, whatever an earlier visit left in it.
    function reset() {
      morning.value = String(data.settings.morning);
      afternoon.value = String(data.settings.afternoon);
      wednesday.checked = data.settings.wednesday_afternoon === true;
      radios().forEach(function (radio) { radio.checked = radio.value === data.settings.canton; });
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
      var fields = [];
      if (/périodes par demi-journée/.test(text)) {
        [[morning, body.morning], [afternoon, body.afternoon]].forEach(function (pair) {
          var value = pair[1];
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
      fields.forEach(function (field) { field.setAttribute("aria-invalid", "true"); });
      if (fields.length > 0) fields[0].focus();
    }

    form.addEventListener("submit", function (event) {
      event.preventDefault();
      clearErrors();
      var checked = radios().filter(function (radio) { return radio.checked; })[0];
      var body = {
        morning: periodValue(morning),
        afternoon: periodValue(afternoon),
        wednesday_afternoon: wednesday.checked,
        canton: checked ? checked.value : data.settings.canton
      };
      Velumo.setBusy(save, true, "Enregistrement…");
      Velumo.postJson("/api/planner/settings", body).then(function (result) {
        Velumo.setBusy(save, false);
        if (!result.ok) {
          Velumo.showMessage(message, result.error, "error");
          markInvalid(result.error, body);
          return;
        }
        Velumo.flash("Réglages enregistrés : la grille est à jour.");
        close();
        // A new opening canton is shown at once; otherwise the same week with its new grid.
        if (body.canton !== data.settings.canton && body.canton !== data.canton) {
          go(weekAddress(body.canton, data.year, clampWeek(data.week, data.canton_limits[body.canton])));
        } else {
          window.location.reload();
        }
      });
    });
  }

  function showSavedNotice() {
    var text = Velumo.takeFlash();
    if (text) Velumo.showMessage("planner-message", text, "success");
  }

  function start() {
    setupNavigation();
    setupExport();
    setupSettings();
    showSavedNotice();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
