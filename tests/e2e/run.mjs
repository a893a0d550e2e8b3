// Runs the browser tests (every *.test.mjs beside this file) against the built program.
//
//   node tests/e2e/run.mjs [path/to/velumo] [file.test.mjs ...]
//
// The program defaults to build/app/desktop/velumo. The packages of package.json (playwright-core,
// axe-core) are installed into tests/e2e/node_modules the first time, as the lock file pins them.
// When something the tests need is missing (Chromium, npm, a package, the program), the run
// prints a line starting with "SKIPPED:" and ends successfully, so that CTest reports the test as
// skipped with the reason.

import { spawnSync } from "node:child_process";
import { accessSync, constants, existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, "..", "..");

function skip(reason) {
  console.log("SKIPPED: " + reason);
  process.exit(0);
}

function executable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

const [given, ...files] = process.argv.slice(2);
const program = path.resolve(given || path.join(repository, "build", "app", "desktop", "velumo"));
const chromiumPath = process.env.VELUMO_CHROMIUM || "/usr/bin/chromium";

if (Number(process.versions.node.split(".")[0]) < 18) {
  skip("Node.js 18 ou plus récent est nécessaire (version " + process.versions.node + ").");
}
if (!executable(chromiumPath)) skip("Chromium est introuvable (" + chromiumPath + ").");
if (!executable(program)) skip("le programme velumo n’est pas construit (" + program + ").");

// Every package of package.json must be in node_modules; the lock file fixes their versions.
const manifest = JSON.parse(readFileSync(path.join(here, "package.json"), "utf8"));
const wanted = Object.keys(manifest.devDependencies || {});
const absent = wanted.filter(
  (name) => !existsSync(path.join(here, "node_modules", name, "package.json")));
if (absent.length > 0) {
  console.log("Installation de " + absent.join(", ") + " dans " + path.join(here, "node_modules") + "…");
  const npm = spawnSync("npm", ["ci", "--no-audit", "--no-fund"], {
    cwd: here,
    stdio: "inherit",
    env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: "1" },
  });
  if (npm.error) skip("npm est introuvable : " + absent.join(", ") + " ne peut pas être installé.");
  if (npm.status !== 0) skip("l’installation de " + absent.join(", ") + " a échoué (réseau ?).");
}

const tests = files.length > 0
  ? files.map((file) => path.resolve(file))
  : readdirSync(here).filter((name) => name.endsWith(".test.mjs")).sort()
      .map((name) => path.join(here, name));

// Two files at a time: each has its own servers, folders and browser, and much of a test is spent
// waiting on a page or a process rather than computing.
const run = spawnSync(process.execPath, ["--test", "--test-concurrency=2", ...tests], {
  cwd: here,
  stdio: "inherit",
  env: { ...process.env, VELUMO_BINARY: program, VELUMO_CHROMIUM: chromiumPath },
});
process.exit(run.status === null ? 1 : run.status);
