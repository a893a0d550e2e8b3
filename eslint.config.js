// ESLint over the page scripts of static/ (scripts/lint runs it): ES modules in the browser.
import js from "@eslint/js";
import globals from "globals";

import noImportCycle from "./scripts/eslint/no-import-cycle.js";

export default [
  js.configs.recommended,
  {
    files: ["static/**/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: globals.browser,
    },
    plugins: { velumo: { rules: { "no-import-cycle": noImportCycle } } },
    rules: {
      "velumo/no-import-cycle": "error",
      "no-var": "error",
      "prefer-const": "error",
      eqeqeq: ["error", "always"],
      "no-implicit-globals": "error",
      "no-shadow": "error",
      "no-unused-vars": ["error", { args: "after-used" }],
    },
  },
];
