// The lint's rule against circles of imports, run by ESLint over small module folders.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { ESLint } from "eslint";

import noImportCycle from "../../scripts/eslint/no-import-cycle.js";

// Lints `files` ({relative path: text}) written to a fresh folder: {path: [messages]}.
async function lint(files) {
  const folder = mkdtempSync(path.join(tmpdir(), "velumo-cycle-"));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
      writeFileSync(path.join(folder, name), text);
    }
    const eslint = new ESLint({
      cwd: folder,
      overrideConfigFile: true,
      overrideConfig: {
        languageOptions: { ecmaVersion: 2022, sourceType: "module" },
        plugins: { velumo: { rules: { "no-import-cycle": noImportCycle } } },
        rules: { "velumo/no-import-cycle": "error" },
      },
    });
    const out = {};
    for (const result of await eslint.lintFiles(Object.keys(files))) {
      const messages = result.messages.map((m) => m.message);
      if (messages.length) out[path.relative(folder, result.filePath)] = messages;
    }
    return out;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test("un import qui ferme un cercle est refusé, où qu’il soit", async () => {
  const cases = [
    {
      what: "two modules",
      files: {
        "a.js": 'import { b } from "./b.js";\nexport const a = () => b;\n',
        "b.js": 'import { a } from "./a.js";\nexport const b = () => a;\n',
      },
      expected: {
        "a.js": ["Import circulaire : a.js → b.js → a.js"],
        "b.js": ["Import circulaire : b.js → a.js → b.js"],
      },
    },
    {
      what: "three modules across folders, one through a re-export",
      files: {
        "page.js": 'import { low } from "./parts/low.js";\nexport const top = low;\n',
        "parts/low.js": 'export { mid as low } from "./mid.js";\n',
        "parts/mid.js": 'import { top } from "../page.js";\nexport const mid = () => top;\n',
      },
      expected: {
        "page.js": ["Import circulaire : page.js → parts/low.js → parts/mid.js → page.js"],
        "parts/low.js": ["Import circulaire : low.js → mid.js → ../page.js → low.js"],
        "parts/mid.js": ["Import circulaire : mid.js → ../page.js → low.js → mid.js"],
      },
    },
    {
      what: "imports in one direction, a commented-out import, a module naming itself",
      files: {
        "top.js": 'import { low } from "./low.js";\n// import { x } from "./top.js";\nexport const t = low;\n',
        "low.js": '/* import { t } from "./top.js"; */\nexport const low = 1;\n',
        "self.js": 'import * as self from "./self.js";\nexport const s = self;\n',
      },
      expected: {},
    },
  ];
  for (const c of cases) {
    assert.deepEqual(await lint(c.files), c.expected, c.what);
  }
});
