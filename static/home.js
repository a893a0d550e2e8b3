/* Velumo — accueil : recherche instantanée, suppressions confirmées, dossier de données. */
import { initFullTextSearch } from "./fulltext-search.js";
import * as tools from "./teaching-tools.js";

// Accents, case and typographic apostrophes never decide whether a lesson is found.
function fold(text) {
  return (text || "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[\u2018\u2019\u02bc]/g, "'")
    .replace(/œ/g, "oe")
    .replace(/æ/g, "ae")
    .toLowerCase();
}

function plural(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

/* Summary line under the title */

function updateSummary() {
  const summary = document.getElementById("home-summary");
  if (!summary) return;
  const sequences = Number(summary.dataset.sequenceCount || "0");
  if (sequences === 0) {
    summary.textContent = "Votre classeur est encore vide.";
    return;
  }
  const inSequences = document.querySelectorAll("[data-lesson]").length;
  const alone = document.querySelectorAll(".sequence-card-alone").length;
  const parts = [plural(inSequences + alone, "leçon", "leçons")];
  const sequenceCards = sequences - alone;
  if (sequenceCards > 0) parts.push(plural(sequenceCards, "séquence", "séquences"));
  if (alone > 0) parts.push(plural(alone, "fiche hors séquence", "fiches hors séquence"));
  summary.textContent = parts.join(" · ");
}

/* Instant search */

function initSearch() {
  const input = document.getElementById("lesson-search");
  const result = document.getElementById("search-result");
  const empty = document.getElementById("search-empty");
  if (!input) return;

  const cards = Array.prototype.map.call(document.querySelectorAll("[data-card]"), function (card) {
    return {
      node: card,
      text: fold(card.dataset.search),
      domain: card.closest("[data-domain]"),
      rows: Array.prototype.map.call(card.querySelectorAll("[data-lesson]"), function (row) {
        return { node: row, text: fold(row.dataset.search) };
      }),
    };
  });
  const domains = document.querySelectorAll("[data-domain]");
  let timer = null;

  function matches(haystack, words) {
    return words.every(function (word) {
      return haystack.indexOf(word) !== -1;
    });
  }

  function apply() {
    const words = fold(input.value).split(/\s+/).filter(Boolean);
    let found = 0;
    cards.forEach(function (card) {
      let visibleRows = 0;
      card.rows.forEach(function (row) {
        const show = words.length === 0 || matches(card.text + " " + row.text, words);
        row.node.hidden = !show;
        if (show) visibleRows += 1;
      });
      const show =
        card.rows.length > 0 ? visibleRows > 0 : words.length === 0 || matches(card.text, words);
      card.node.hidden = !show;
      found += card.rows.length > 0 ? visibleRows : show ? 1 : 0;
    });
    Array.prototype.forEach.call(domains, function (domain) {
      domain.hidden = !domain.querySelector("[data-card]:not([hidden])");
    });
    const none = words.length > 0 && found === 0;
    if (empty) {
      empty.hidden = !none;
      empty.textContent = none
        ? "Aucune leçon ne correspond à « " +
          input.value.trim() +
          " ». Essayez un autre mot, " +
          "ou une partie du titre seulement."
        : "";
    }
    if (result) {
      result.textContent =
        words.length === 0 || none ? "" : plural(found, "leçon trouvée", "leçons trouvées") + ".";
    }
  }

  input.addEventListener("input", function () {
    window.clearTimeout(timer);
    timer = window.setTimeout(apply, 60);
  });
  input.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && input.value !== "") {
      event.preventDefault();
      input.value = "";
      apply();
    }
  });
  // "/" jumps to the search box from anywhere except a field being typed in.
  document.addEventListener("keydown", function (event) {
    if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) {
      return;
    }
    if (document.querySelector("dialog[open]")) return;
    event.preventDefault();
    input.focus();
    input.select();
  });
  if (input.value !== "") apply(); // the browser restored a previous query
  initFullTextSearch(input);
}

/* Deletions, always confirmed */

function describe(button) {
  if (button.dataset.deleteSequence !== undefined) {
    const name = button.dataset.deleteSequence;
    const others = button.dataset.others || "";
    let sentence = others
      ? "Une séquence du même nom existe aussi en " +
        others +
        " : ses leçons partent avec " +
        "celles-ci, soit " +
        button.dataset.count +
        " en tout."
      : "Ses " + button.dataset.count + " seront déplacées dans les archives.";
    if (!others && button.dataset.count === "1 leçon") {
      sentence = "Sa leçon sera déplacée dans les archives.";
    }
    return {
      title: "Supprimer la séquence « " + name + " » ?",
      text: sentence,
      url: "/api/sequences/delete",
      body: { sequence: name },
      done: "Séquence « " + name + " » mise aux archives.",
    };
  }
  const label = button.dataset.title || button.dataset.deleteLesson;
  return {
    title: "Supprimer « " + label + " » ?",
    text: "La fiche sera déplacée dans les archives.",
    url: "/api/lessons/" + encodeURIComponent(button.dataset.deleteLesson) + "/delete",
    body: undefined,
    done: "« " + label + " » mise aux archives.",
  };
}

/* The booklet of a sequence: stored in the exports folder, then opened or downloaded */

function initSequenceExport() {
  document.addEventListener("click", function (event) {
    const button = event.target.closest("[data-export-sequence]");
    if (!button) return;
    tools.setBusy(button, true, "Export en cours…");
    tools
      .exportPdf(
        "/pdf/sequence",
        { sequence: button.dataset.exportSequence, subject: button.dataset.subject },
        "home-message",
      )
      .then(function () {
        tools.setBusy(button, false);
      });
  });
}

function initDeletion() {
  document.addEventListener("click", function (event) {
    const button = event.target.closest("[data-delete-sequence], [data-delete-lesson]");
    if (!button) return;
    const action = describe(button);
    tools.confirm(action.title, action.text, "Supprimer").then(function (confirmed) {
      if (!confirmed) return;
      tools.setBusy(button, true, "Suppression…");
      tools.postJson(action.url, action.body).then(function (result) {
        tools.setBusy(button, false);
        if (result.ok) {
          // The page is drawn anew from the folder, and says what happened.
          tools.flash(action.done);
          window.location.reload();
          return;
        }
        tools.showMessage(
          "home-message",
          result.status === 404
            ? "Introuvable : elle a peut-être déjà été supprimée. Rechargez la page."
            : result.error,
          "error",
        );
      });
    });
  });
}

function init() {
  if (!tools) return;
  updateSummary();
  initSearch();
  initDeletion();
  initSequenceExport();
  tools.initDataFolder();
  const flash = tools.takeFlash();
  if (flash) tools.showMessage("home-message", flash, "success");
}

// A module runs once the document is parsed.
init();
