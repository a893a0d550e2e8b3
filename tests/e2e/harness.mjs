// Starts the built program in browser mode on fresh folders and drives its pages in Chromium.
//
// Each server gets its own data and settings folders (VELUMO_DATA_DIR, VELUMO_SETTINGS_DIR), so
// tests never see each other's files and never touch the user's. The program prints one line
// with its bootstrap address; visiting it gives the browser the launch cookie.

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";

import { chromium } from "playwright-core";

export const CHROMIUM = process.env.VELUMO_CHROMIUM || "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const READY = /Velumo est prêt : (http:\/\/127\.0\.0\.1:\d+)(\/bootstrap\?token=\S+)/;
// Generous: on a machine busy with builds, the first start may wait long for the disk and CPU.
const START_TIMEOUT_MS = 60000;
const STOP_TIMEOUT_MS = 10000;

export function binary() {
  const given = process.env.VELUMO_BINARY;
  if (!given) throw new Error("VELUMO_BINARY n’est pas défini");
  return given;
}

// A lesson file with the sections that every lesson must have and `general` as given. JSON is
// YAML, so the file is written as JSON text.
export function lessonText(general) {
  return JSON.stringify({
    version: 1,
    general,
    launch: { previous_link: "", objective: "", task_announcement: "" },
    activities: [],
    summary: { key_learnings: "", challenges: "", strategies: "", closing: "" },
    metacognition: [],
  }, null, 2) + "\n";
}

// Starts the program on a fresh data folder holding `lessons` ({slug: general}), `settings` as
// semainier.json when given, and `files` ({path inside the data folder: text}) as they are, for
// files that no lesson would produce. Resolves once the program is ready.
//
// With `firstStart`, the program starts as on a new machine instead: no data folder is given and
// the settings folder is empty, so every page leads to the setup page; `dataDir` is then a folder
// that does not exist yet, for the test to choose there. `remembered` (with `firstStart`) is the
// folder that settings.json names, as if chosen at an earlier start.
//
// `again` (the `base` of a server that was killed) starts the program once more on the same
// folders, as after a crash: nothing is written before it starts.
export async function startVelumo({ lessons = {}, settings = null, files = {},
                                    firstStart = false, remembered = null, again = null } = {}) {
  const base = again ?? mkdtempSync(path.join(tmpdir(), "velumo-e2e-"));
  const dataDir = path.join(base, "donnees");
  const settingsDir = path.join(base, "reglages");
  const home = path.join(base, "home");
  const folders = firstStart ? [settingsDir, home] : [dataDir, settingsDir, home,
                                                      path.join(dataDir, "lessons")];
  for (const folder of folders) mkdirSync(folder, { recursive: true });
  if (remembered !== null) {
    writeFileSync(path.join(settingsDir, "settings.json"),
                  JSON.stringify({ data_directory: remembered }, null, 2));
  }
  for (const [slug, general] of Object.entries(lessons)) {
    writeFileSync(path.join(dataDir, "lessons", slug + ".yaml"), lessonText(general));
  }
  if (settings) writeFileSync(path.join(dataDir, "semainier.json"), JSON.stringify(settings, null, 2));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dataDir, name)), { recursive: true });
    writeFileSync(path.join(dataDir, name), text);
  }

  const child = spawn(binary(), ["--browser"], {
    env: {
      ...process.env,
      // An empty variable counts as absent.
      VELUMO_DATA_DIR: firstStart ? "" : dataDir,
      VELUMO_SETTINGS_DIR: settingsDir,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      XDG_CACHE_HOME: path.join(home, ".cache"),
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });

  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  let timer;
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const match = READY.exec(line);
      if (match) resolve({ origin: match[1], bootstrap: match[1] + match[2] });
    });
    // A program that cannot be started (missing, not executable, being rebuilt) fails at once.
    child.once("error", (error) =>
      reject(new Error(`velumo ne démarre pas (${binary()}) : ${error.message}`)));
    exited.then(({ code, signal }) =>
      reject(new Error(`velumo s’est arrêté avant d’être prêt (${code ?? signal}) : ${stderr}`)));
    timer = setTimeout(() => reject(new Error("velumo n’a pas annoncé son adresse à temps : " + stderr)),
      START_TIMEOUT_MS);
  });
  // A pending timer would keep the test file's process alive that long after its last test.
  ready.finally(() => clearTimeout(timer)).catch(() => {});

  let addresses;
  try {
    addresses = await ready;
  } catch (error) {
    child.kill("SIGKILL");
    rmSync(base, { recursive: true, force: true });
    throw error;
  }

  return {
    ...addresses,
    base,
    dataDir,
    settingsDir,
    home,
    // Ends the program with SIGKILL, as a crash would, and keeps its folders.
    async kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await exited;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), STOP_TIMEOUT_MS);
        const { code, signal } = await exited;
        clearTimeout(timer);
        if (code !== 0) throw new Error(`velumo s’est mal arrêté (${code ?? signal}) : ${stderr}`);
      }
      rmSync(base, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
}

// A browser and a Velumo started with `options` (as startVelumo takes them) before the tests of
// the enclosing describe block, and stopped after them. The tests read `.browser` and `.server`.
export function browserAndVelumo(options) {
  const shared = { browser: null, server: null };
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startVelumo(options);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.stop();
  });
  return shared;
}

// A page of a new browser context that already carries the launch cookie of `server`.
export async function openSession(browser, server, viewport = { width: 1280, height: 900 }) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, locale: "fr-CH" });
  const page = await context.newPage();
  const reply = await page.goto(server.bootstrap);
  if (!reply || reply.status() >= 400) {
    throw new Error("le démarrage de session a échoué : " + (reply && reply.status()));
  }
  return { context, page };
}

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
                                "utf8");

// The serious and critical accessibility violations that axe-core finds in `frame` (a page, or
// one of its frames) as it stands, one readable line per rule. Frames are checked on their own:
// axe waits a minute for a frame in which it was not injected.
export async function accessibilityViolations(frame) {
  if (!(await frame.evaluate(() => typeof window.axe === "object"))) {
    await frame.evaluate(AXE_SOURCE);
  }
  return frame.evaluate(async () => {
    const result = await window.axe.run(document, { iframes: false, resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => `${violation.id} (${violation.impact}) : ${violation.help} — ` +
        violation.nodes.slice(0, 4).map((node) => node.target.join(" ")).join(" | "));
  });
}
