// Helpers for the page tests: open the built page against the stand-in for the instrument
// (stand-in-bridge.js, added before the page's own scripts), drive it the way a user would
// and read what it asked of the instrument.
import assert from "node:assert/strict";

/**
 * Loads the page again at a window size, with `config` for the stand-in, and waits until the
 * page has told the instrument it is ready.
 */
export async function openPage(page, { width = 800, height = 646, config = {}, ready = true } = {}) {
  await page.setViewportSize({ width, height });
  const wanted = JSON.stringify(config);
  const loadedWith = await page.evaluate(() => sessionStorage.getItem("quorlin.standIn") ?? "{}");
  // The runner has loaded the page once already; that load serves when the stand-in's setting is the same.
  if (wanted !== loadedWith) {
    await page.evaluate((text) => sessionStorage.setItem("quorlin.standIn", text), wanted);
    await page.reload();
  }
  if (ready) await page.waitForFunction(() => window.__standIn.callsOf("juce_setUILoaded").length > 0);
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
