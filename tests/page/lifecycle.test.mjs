// The page's side of the bridge: the loading handshake, calls and their errors, keys, drops.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, waitForCall } from "./support.mjs";

export const tests = [
  {
    name: "tells the editor it is ready once it has read the state, and answers a later opening",
    run: async ({ page }) => {
      await openPage(page);
      const calls = await page.evaluate(() => window.__standIn.calls.map((call) => call.fn));
      const ready = calls.indexOf("juce_setUILoaded");
      assert.ok(calls.indexOf("juce_getPluginParameters") < ready, "parameters read before it shows");
      assert.deepEqual(await callsOf(page, "juce_setUILoaded"), [[true]]);
      await page.evaluate(() => window.ui.onUIOpened());
      await waitForCall(page, "juce_setUILoaded", ([fadeIn]) => fadeIn === false);
    },
  },

  {
    name: "a page loaded in the background, where the editor's function is missing, does not call it",
    run: async ({ page }) => {
      await openPage(page, { config: { unbound: ["juce_setUILoaded"] }, ready: false });
      await page.getByRole("slider", { name: "Tone" }).waitFor();
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => typeof window.juce_setUILoaded), "undefined");
      await page.evaluate(() => window.__standIn.bind("juce_setUILoaded"));
      await page.evaluate(() => window.ui.onUIOpened());
      await waitForCall(page, "juce_setUILoaded", ([fadeIn]) => fadeIn === false);
    },
  },

  {
    name: "runs the instrument's calls through window.ui.evaluate and logs one that fails",
    run: async ({ page }) => {
      await openPage(page);
      await page.evaluate(() => window.ui.evaluate("window.ui.noSuchEvent(1);"));
      await waitForCall(page, "juce_Log", ([message]) => message.includes("noSuchEvent"));
    },
  },

  {
    name: "an error answer is shown in plain words and logged",
    run: async ({ page }) => {
      await openPage(page);
      await failNext(page, "juce_nextPreset", "the presets folder is gone");
      await page.getByRole("button", { name: "Next preset" }).click();
      await expectError(page, "Could not load the next preset", "the presets folder is gone");
    },
  },

  {
    name: "a function the instrument does not offer is an error at once",
    run: async ({ page }) => {
      await openPage(page, { config: { unbound: ["juce_revealPresetsFolder"] } });
      await page.getByRole("button", { name: /Browse presets/ }).click();
      await page.getByRole("dialog", { name: "Presets" }).getByRole("button", { name: "Show folder" }).click();
      await expectError(page, "Could not open the presets folder", 'no function "juce_revealPresetsFolder"');
    },
  },

  {
    name: "a call that is never answered times out with a message",
    run: async ({ page }) => {
      await openPage(page);
      await page.clock.install();
      await page.evaluate(() => window.__standIn.never("juce_prevPreset"));
      await page.getByRole("button", { name: "Previous preset" }).click();
      await waitForCall(page, "juce_prevPreset");
      await page.clock.fastForward(9000);
      await expectError(page, "Could not load the previous preset", "did not answer");
    },
  },

  {
    name: "keys reach the page while one of its controls has focus, and only then",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("slider", { name: "Tone" }).focus();
      await waitForCall(page, "juce_enableKeyEvents", ([on]) => on === true);
      await page.keyboard.press("ArrowUp");
      await waitForCall(page, "juce_incrementPluginParameter", ([uid, steps]) => uid === "tone" && steps === 1);
      await page.evaluate(() => document.activeElement.blur());
      await waitForCall(page, "juce_enableKeyEvents", ([on]) => on === false);
      const switches = (await callsOf(page, "juce_enableKeyEvents")).map(([on]) => on);
      assert.deepEqual(switches, [true, false]);
    },
  },

  {
    name: "keys the page does not use go on to the instrument",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Save…" }).focus();
      await page.keyboard.press("q");
      await waitForCall(page, "juce_onKeyDown", ([key]) => key === "q");
      await waitForCall(page, "juce_onKeyUp", ([key]) => key === "q");
    },
  },

  {
    name: "Escape from the view closes the open dialog",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Save…" }).click();
      await page.getByRole("dialog", { name: "Save preset" }).waitFor();
      await page.evaluate(() => window.ui.onEscapeKeyDown());
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },

  {
    name: "a dropped sound file opens and a dropped scale tunes",
    run: async ({ page }) => {
      await openPage(page);
      await emit(page, "handleDragEnter", ["/home/pianist/samples/felt.sm2"]);
      await page.getByText("Drop to open").waitFor();
      await emit(page, "handleDragDrop", ["/home/pianist/samples/felt.sm2", "/home/pianist/scales/19edo.scl"]);
      await waitForCall(page, "loadMappingFromPath", ([path]) => path === "/home/pianist/samples/felt.sm2");
      await waitForCall(page, "sampler_loadTuning", ([path]) => path === "/home/pianist/scales/19edo.scl");
      await page.getByText("Drop to open").waitFor({ state: "detached" });
    },
  },

  ...[
    [800, 646],
    [400, 300],
    [1200, 900],
  ].map(([width, height]) => ({
    name: `every control of the main view shows, labelled, within ${width} x ${height}`,
    run: async ({ page }) => {
      await openPage(page, { width, height });
      await page.getByRole("slider", { name: "Release" }).waitFor();
      const outside = await page.evaluate(() =>
        [...document.querySelectorAll("button, [role=slider], input, select")]
          .filter((element) => element.offsetParent !== null)
          .filter((element) => {
            const box = element.getBoundingClientRect();
            return box.right > window.innerWidth + 1 || box.bottom > window.innerHeight + 1 || box.width < 8 || box.height < 8;
          })
          .map((element) => element.getAttribute("aria-label") || element.textContent),
      );
      assert.deepEqual(outside, []);
      const unlabelled = await page.evaluate(() =>
        [...document.querySelectorAll("button, [role=slider], input, select")].filter((element) => {
          const label = element.getAttribute("aria-label") || element.getAttribute("aria-labelledby") || element.textContent.trim() || element.closest("label");
          return !label;
        }).length,
      );
      assert.equal(unlabelled, 0);
      if (process.env.QUORLIN_PAGE_SHOTS) await page.screenshot({ path: `${process.env.QUORLIN_PAGE_SHOTS}/page-${width}x${height}.png` });
    },
  })),

  {
    name: "the layout is drawn for the instrument's default window size and scales from it",
    run: async ({ page }) => {
      const fontSize = () => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
      await openPage(page, { width: 800, height: 646 });
      assert.equal(await fontSize(), "14px");
      await openPage(page, { width: 800, height: 646, config: { defaultWindowSize: { width: 1000, height: 800 } } });
      await page.waitForFunction(() => getComputedStyle(document.documentElement).fontSize === "11.2px");
      await openPage(page, { width: 400, height: 300 });
      assert.equal(await fontSize(), "9.5px", "never smaller than can be read");
    },
  },
];
