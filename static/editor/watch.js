// Watching the lesson file while the page is open: a change made elsewhere (the other computer
// through the sync client, another window) is told within a few seconds, without touching what
// is being typed. Asking costs the server one read and one hash of the file.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";

const INTERVAL_MS = 2000;

let timer = 0;
let asking = false;
let onChange = null;

function notice() {
  return document.getElementById("elsewhere");
}

// Hides the notice once the page holds the file's revision again (after a save or a merge).
export function settle() {
  current.elsewhere = undefined;
  const box = notice();
  if (box) box.hidden = true;
}

function show(revision) {
  current.elsewhere = revision;
  const gone = revision === null;
  document.getElementById("elsewhere-text").textContent = gone
    ? "Cette fiche n’existe plus sur le disque : elle a été déplacée ou archivée ailleurs."
    : "Cette fiche vient d’être modifiée ailleurs.";
  document.getElementById("elsewhere-diff").hidden = gone;
  document.getElementById("elsewhere-duplicate").hidden = !gone;
  const box = notice();
  if (box.hidden) {
    box.hidden = false;
    tools.announce(document.getElementById("elsewhere-text").textContent);
  }
  if (onChange) onChange(revision);
}

// Asks once for the file's revision; a reply that a save has overtaken is ignored.
export function check() {
  if (!current.slug || current.saving || asking || document.hidden) return Promise.resolve();
  asking = true;
  const slug = current.slug;
  const known = current.revision;
  return tools
    .request("GET", "/api/lessons/" + encodeURIComponent(slug) + "/revision")
    .then(function (result) {
      asking = false;
      if (!result.ok || !result.data || !("revision" in result.data)) return;
      if (current.saving || current.slug !== slug || current.revision !== known) return;
      const revision = result.data.revision;
      if (revision === known) {
        if (current.elsewhere !== undefined) settle();
      } else if (revision !== current.elsewhere) {
        show(revision);
      }
    });
}

function schedule() {
  window.clearTimeout(timer);
  timer = 0;
  if (document.hidden) return;
  timer = window.setTimeout(function () {
    check().then(schedule);
  }, INTERVAL_MS);
}

// Starts watching; `changed` is called with each new revision seen (null: the file is gone).
export function initWatch(changed) {
  onChange = changed || null;
  document.addEventListener("visibilitychange", function () {
    if (document.hidden) {
      window.clearTimeout(timer);
      timer = 0;
    } else {
      check().then(schedule);
    }
  });
  schedule();
}
