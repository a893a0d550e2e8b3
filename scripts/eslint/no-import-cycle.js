// An ESLint rule for the page scripts: a module may not reach itself through its imports.
// Modules import downwards (shared state and the document at the bottom, a page's wiring at
// the top); one that needs to call up is handed a function instead. A circle would make the
// order in which the browser evaluates them decide which bindings exist yet.
//
// Only relative imports count: "./x.js" and "../x.js", the way static/ names its modules.
import { readFileSync, statSync } from "node:fs";
import path from "node:path";

// The files a module imports, read from its text: enough for static/, whose imports all sit
// at the top level in the one form `import … from "…"` (or `export … from "…"`).
const cache = new Map(); // file → { mtime, imports }

function stripComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
}

function importsOf(file) {
  let mtime;
  try {
    mtime = statSync(file).mtimeMs;
  } catch {
    return [];
  }
  const known = cache.get(file);
  if (known && known.mtime === mtime) return known.imports;
  const imports = [];
  const pattern = /(?:^|[;\s])(?:import|export)\s*(?:[^"';]*?\bfrom\s*)?["']([^"']+)["']/g;
  for (const match of stripComments(readFileSync(file, "utf8")).matchAll(pattern)) {
    if (match[1].startsWith("./") || match[1].startsWith("../")) {
      imports.push(path.resolve(path.dirname(file), match[1]));
    }
  }
  cache.set(file, { mtime, imports });
  return imports;
}

// A path of imports from `start` to `goal` (both included), or null.
function pathBetween(start, goal) {
  const seen = new Set();
  const trail = [];
  function visit(file) {
    if (seen.has(file)) return false;
    seen.add(file);
    trail.push(file);
    if (file === goal) return true;
    for (const next of importsOf(file)) {
      if (visit(next)) return true;
    }
    trail.pop();
    return false;
  }
  return visit(start) ? trail : null;
}

export default {
  meta: {
    type: "problem",
    docs: { description: "refuse an import that closes a circle of modules" },
    schema: [],
    messages: { cycle: "Import circulaire : {{chain}}" },
  },
  create(context) {
    const file = path.resolve(context.filename);
    function check(node) {
      if (!node.source || typeof node.source.value !== "string") return;
      const name = node.source.value;
      if (!name.startsWith("./") && !name.startsWith("../")) return;
      const target = path.resolve(path.dirname(file), name);
      // A module that names its own namespace (to hand it out whole) waits for no other.
      if (target === file) return;
      const trail = pathBetween(target, file);
      if (!trail) return;
      const base = path.dirname(file);
      const chain = [file]
        .concat(trail)
        .map((step) => path.relative(base, step) || path.basename(step))
        .join(" → ");
      context.report({ node: node.source, messageId: "cycle", data: { chain } });
    }
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
    };
  },
};
