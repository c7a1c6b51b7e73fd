// SPDX-License-Identifier: MIT
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import globals from "globals";
import path from "node:path";

const src = path.resolve(import.meta.dirname, "src");

function featureOf(file) {
  const rel = path.relative(src, file).split(path.sep);
  return rel[0] === "features" && rel.length > 2 ? rel[1] : null;
}

// Features never reach into each other, and outsiders only import a feature through its index.
const zones = {
  meta: { type: "problem", schema: [] },
  create(context) {
    const file = context.filename;
    const own = featureOf(file);
    return {
      ImportDeclaration(node) {
        const spec = node.source.value;
        if (typeof spec !== "string" || !spec.startsWith(".")) return;
        const target = path.resolve(path.dirname(file), spec);
        const rel = path.relative(src, target).split(path.sep);
        if (rel[0] !== "features" || rel.length < 2) return;
        const other = rel[1];
        if (own !== null && other !== own) {
          context.report({
            node,
            message: `feature ${own} may not import feature ${other}`,
          });
        } else if (
          own === null &&
          rel.length > 2 &&
          !(rel.length === 3 && rel[2] === "index")
        ) {
          context.report({
            node,
            message: `import feature ${other} through its index`,
          });
        }
      },
    };
  },
};

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { local: { rules: { zones } } },
    rules: {
      "local/zones": "error",
      eqeqeq: ["error", "always"],
      "prefer-const": "error",
      "no-restricted-syntax": [
        "error",
        {
          selector: "MemberExpression[property.name='webkit']",
          message: "only the bridge talks to the host",
        },
        {
          selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
          message:
            "server texts are shown as text; use the sanitised-HTML component",
        },
      ],
    },
  },
  {
    files: ["src/bridge/**/*.ts", "src/common/ServerHtml.tsx"],
    rules: { "no-restricted-syntax": "off" },
  },
  {
    files: ["e2e/**/*.mjs", "bench/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
