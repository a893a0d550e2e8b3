// What the page says about the lesson: its save state, its heading, its messages.
import * as tools from "../teaching-tools.js";
import { current } from "./state.js";

export function setSaveState(state, text) {
  const box = document.getElementById("save-state");
  box.dataset.state = state;
  box.textContent = text;
}

export function clockText() {
  const now = new Date();
  return String(now.getHours()).padStart(2, "0") + ":" + String(now.getMinutes()).padStart(2, "0");
}

export function updateHeading() {
  const title = document.getElementById("general-title-field").value.trim();
  const heading = title || (current.slug ? "Leçon sans titre" : "Nouvelle leçon");
  document.getElementById("editor-heading").textContent = heading;
  document.title = heading + " · Velumo";
}

export function message(text, kind) {
  tools.showMessage("editor-message", text, kind);
}

export function showFlash() {
  const text = tools.takeFlash();
  if (text) message(text, "success");
}
