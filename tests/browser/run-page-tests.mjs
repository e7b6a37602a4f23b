// Runs one file of page tests in headless Chromium.
//
//   node run-page-tests.mjs --root FOLDER --test FILE [--init SCRIPT]... [--path /index.html]
//
// FOLDER is served on 127.0.0.1 (a free port) for as long as the run lasts. Each test gets a
// fresh browser context with the --init scripts added before any page script, and its page
// opened at --path. The test file is an ES module exporting
//
//   export const tests = [{ name: "what it shows", run: async ({ page, baseURL }) => { ... } }];
//
// where run throws (node:assert) to fail. The run ends with "N passed, N failed" and exits
// non-zero when anything failed. The browser is Debian's chromium, or $QUORLIN_CHROMIUM.

import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { resolve, extname, sep } from "node:path";
import { pathToFileURL } from "node:url";

async function loadChromium () {
  try {
    return (await import ("playwright-core")).chromium;
  } catch {
    throw new Error ("playwright-core is not installed: run npm ci in tests/browser (scripts/test does)");
  }
}

const mimeTypes = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
};

function readArguments (argv) {
  const options = { init: [], path: "/" };
  for (let i = 0; i < argv.length; ++i) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case "--root": options.root = value; ++i; break;
      case "--test": options.test = value; ++i; break;
      case "--init": options.init.push (value); ++i; break;
      case "--path": options.path = value; ++i; break;
      default: throw new Error (`Unknown argument: ${argv[i]}`);
    }
  }
  if (! options.root || ! options.test)
    throw new Error ("Usage: run-page-tests.mjs --root FOLDER --test FILE [--init SCRIPT]... [--path PATH]");
  return options;
}

// Serves files below root only; anything else is 404.
function startServer (root) {
  const base = resolve (root);
  const server = createServer (async (request, response) => {
    try {
      const url = new URL (request.url, "http://127.0.0.1");
      let file = resolve (base, "." + decodeURIComponent (url.pathname));
      if (file !== base && ! file.startsWith (base + sep))
        throw new Error ("outside the root");
      if ((await stat (file)).isDirectory())
        file = resolve (file, "index.html");
      const body = await readFile (file);
      response.writeHead (200, { "Content-Type": mimeTypes[extname (file)] ?? "application/octet-stream",
                                 "Cache-Control": "no-store" });
      response.end (body);
    } catch {
      response.writeHead (404);
      response.end();
    }
  });

  return new Promise ((resolvePromise, reject) => {
    server.once ("error", reject);
    server.listen (0, "127.0.0.1", () => resolvePromise (server));
  });
}

async function main () {
  const options = readArguments (process.argv.slice (2));
  const { tests } = await import (pathToFileURL (resolve (options.test)).href);
  if (! Array.isArray (tests) || tests.length === 0)
    throw new Error (`${options.test} exports no tests`);

  const initScripts = await Promise.all (options.init.map ((file) => readFile (file, "utf8")));
  // Before the server listens: a failure here must not leave the process waiting on it.
  const chromium = await loadChromium();
  const server = await startServer (options.root);
  const baseURL = `http://127.0.0.1:${server.address().port}`;

  // Chromium's sandbox cannot start as root.
  const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
  const browser = await chromium.launch ({ executablePath: process.env.QUORLIN_CHROMIUM || "/usr/bin/chromium",
                                           headless: true, args });

  let passed = 0, failed = 0;
  try {
    for (const test of tests) {
      const context = await browser.newContext();
      try {
        for (const script of initScripts)
          await context.addInitScript ({ content: script });
        const page = await context.newPage();
        const errors = [];
        page.on ("pageerror", (error) => errors.push (error));
        await page.goto (baseURL + options.path);
        await test.run ({ page, baseURL });
        if (errors.length > 0)
          throw errors[0];
        ++passed;
        console.log (`ok - ${test.name}`);
      } catch (error) {
        ++failed;
        console.log (`not ok - ${test.name}\n  ${String (error?.stack ?? error).replaceAll ("\n", "\n  ")}`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    server.close();
  }

  console.log (`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch ((error) => {
  console.error (error);
  process.exitCode = 2;
});
