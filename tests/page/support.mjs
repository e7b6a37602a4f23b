// Opens the built page in headless Chromium with the stand-in bridge, and small helpers to
// drive it the way a user would and to read what it asked of the instrument.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after } from "node:test";
import { pathToFileURL } from "node:url";

const pageDir = process.env.QUORLIN_PAGE_DIR;
if (!pageDir) throw new Error("QUORLIN_PAGE_DIR must name the built page's folder");
const harnessPath = process.env.QUORLIN_BROWSER_HARNESS;
if (!harnessPath) throw new Error("QUORLIN_BROWSER_HARNESS must name the browser harness module");
const harness = await import(pathToFileURL(harnessPath).href);
const standIn = await readFile(new URL("./stand-in-bridge.js", import.meta.url), "utf8");

// One browser and one server for all the tests of a file.
let shared = null;
const sharedBrowser = () =>
  (shared ??= Promise.all([harness.launchBrowser(), harness.serveFolder(pageDir)]).then(([browser, server]) => ({ browser, server })));
after(async () => {
  if (!shared) return;
  const { browser, server } = await shared;
  await browser.close();
  await server.close();
});

/**
 * The page at a window size, against the stand-in; resolves once the page has told the
 * instrument it is ready. `config` goes to the stand-in before the page loads.
 */
export async function openPage(t, { width = 800, height = 646, config = {}, ready = true } = {}) {
  const { browser, server } = await sharedBrowser();
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));
  await page.addInitScript({ content: `window.__standInConfig = ${JSON.stringify(config)};` });
  await page.addInitScript({ content: standIn });
  await page.goto(server.url);
  if (ready) await page.waitForFunction(() => window.__standIn.callsOf("juce_setUILoaded").length > 0);
  t.after(async () => {
    await context.close();
    assert.deepEqual(pageErrors.map(String), [], "the page threw");
  });
  return page;
}

export const callsOf = (page, name) => page.evaluate((fn) => window.__standIn.callsOf(fn), name);

/** Waits until the page has called the function with arguments that pass the check. */
export async function waitForCall(page, name, check = () => true, timeout = 4000) {
  const start = Date.now();
  for (;;) {
    const calls = await callsOf(page, name);
    const found = calls.find((args) => {
      try {
        return check(args) !== false;
      } catch {
        return false;
      }
    });
    if (found) return found;
    if (Date.now() - start > timeout) assert.fail(`no call of ${name} as expected; calls were ${JSON.stringify(calls)}`);
    await page.waitForTimeout(20);
  }
}

/** Sends an event as the instrument would: through window.ui.evaluate. */
export const emit = (page, name, ...args) => page.evaluate(([fn, list]) => window.__standIn.emit(fn, ...list), [name, args]);

export const failNext = (page, name, message) => page.evaluate(([fn, text]) => window.__standIn.fail(fn, text), [name, message]);
export const restore = (page, name) => page.evaluate((fn) => window.__standIn.restore(fn), name);
export const answer = (page, name, value) => page.evaluate(([fn, data]) => window.__standIn.answer(fn, data), [name, value]);
export const standInState = (page, path) => page.evaluate((keys) => keys.reduce((value, key) => value?.[key], window.__standIn.state), path);
export const setStandIn = (page, path, value) =>
  page.evaluate(([keys, data]) => {
    let target = window.__standIn.state;
    for (const key of keys.slice(0, -1)) target = target[key];
    target[keys.at(-1)] = data;
  }, [path, value]);

/** The message of an error toast that names what failed and why. */
export async function expectError(page, ...fragments) {
  const toast = page.locator(".toast--error").filter({ hasText: fragments[0] });
  await toast.first().waitFor({ timeout: 4000 });
  const text = await toast.first().innerText();
  for (const fragment of fragments) assert.ok(text.includes(fragment), `"${text}" should say "${fragment}"`);
  await waitForCall(page, "juce_Log", ([message]) => message.includes(fragments[0]));
  return text;
}

export async function openTab(page, name) {
  await page.getByRole("tab", { name }).click();
}
