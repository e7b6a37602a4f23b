// Play and shape: the ten parameters, the output meter and the keyboard.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, waitForCall } from "./support.mjs";

const knob = (page, label) => page.getByRole("slider", { name: label, exact: true });

export const tests = [
  {
    name: "shows all ten parameters with the instrument's display texts",
    run: async ({ page }) => {
      await openPage(page);
      for (const label of ["Tone", "Release", "Hammer", "Pedal", "Detune", "Voices", "MIDI ch.", "Gain", "Width"]) await knob(page, label).waitFor();
      await page.getByRole("switch", { name: "Bypass" }).waitFor();
      await page.waitForFunction(() => document.querySelector('[data-param="releaseTime"] [role=slider]')?.getAttribute("aria-valuetext") === "0.18 s");
      assert.equal(await knob(page, "Gain").getAttribute("aria-valuetext"), "0.00 dB");
      assert.equal(await knob(page, "Voices").getAttribute("aria-valuetext"), "64");
    },
  },

  {
    name: "arrow keys step a knob, Home and End go to its ends",
    run: async ({ page }) => {
      await openPage(page);
      await knob(page, "Tone").focus();
      await page.keyboard.press("ArrowUp");
      await waitForCall(page, "juce_incrementPluginParameter", ([uid, steps]) => uid === "tone" && steps === 1);
      await page.keyboard.press("ArrowLeft");
      await waitForCall(page, "juce_incrementPluginParameter", ([uid, steps]) => uid === "tone" && steps === -1);
      await page.keyboard.press("End");
      await waitForCall(page, "juce_updatePluginParameter", ([uid, value]) => uid === "tone" && value === 1);
    },
  },

  {
    name: "dragging a knob is one gesture, and its text follows the instrument's answer",
    run: async ({ page }) => {
      await openPage(page);
      const dial = knob(page, "Gain");
      const box = await dial.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 10, { steps: 4 });
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 20, { steps: 4 });
      await page.mouse.up();
      await waitForCall(page, "juce_endPluginParameterGesture", ([uid]) => uid === "outputGain");
      const order = await page.evaluate(() =>
        window.__standIn.calls.filter((call) => call.params[0] === "outputGain" && /Gesture|updatePlugin/.test(call.fn)).map((call) => call.fn),
      );
      assert.equal(order[0], "juce_startPluginParameterGesture");
      assert.equal(order.at(-1), "juce_endPluginParameterGesture");
      assert.ok(order.includes("juce_updatePluginParameter"));
      const sent = (await callsOf(page, "juce_updatePluginParameter")).filter(([uid]) => uid === "outputGain").map(([, value]) => value);
      assert.ok(Math.abs(sent.at(-1) - (0.8333 + 20 / 200)) < 0.01, `last value ${sent.at(-1)}`);
      await page.waitForFunction(() => document.querySelector('[data-param="outputGain"] [role=slider]')?.getAttribute("aria-valuetext") === "7.20 dB");
    },
  },

  {
    name: "dragging the voice count sends one value, where the drag ends, since each change stops the notes",
    run: async ({ page }) => {
      await openPage(page);
      const box = await knob(page, "Voices").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (const dy of [5, 10, 15, 20]) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy, { steps: 2 });
      await page.mouse.up();
      await waitForCall(page, "juce_endPluginParameterGesture", ([uid]) => uid === "maxVoices");
      const sent = (await callsOf(page, "juce_updatePluginParameter")).filter(([uid]) => uid === "maxVoices");
      assert.equal(sent.length, 1);
      assert.ok(Math.abs(sent[0][1] - (63 / 127 - 0.1)) < 0.01, `sent ${sent[0][1]}`);
      await waitForCall(page, "juce_saveInConfig", ([key]) => key === "maxVoices");
    },
  },

  {
    name: "a double click returns a knob to its default",
    run: async ({ page }) => {
      await openPage(page);
      await knob(page, "Release").dblclick();
      await waitForCall(page, "juce_updatePluginParameter", ([uid, value]) => uid === "releaseTime" && Math.abs(value - Math.pow(0.18, 0.2)) < 1e-6);
    },
  },

  {
    name: "a typed value goes to the instrument as text",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /^Type a value for Pedal/ }).click();
      const field = page.getByRole("textbox", { name: "Value for Pedal" });
      await field.fill("-12");
      await field.press("Enter");
      await waitForCall(page, "juce_textToValue01", ([uid, text]) => uid === "pedalGain" && text === "-12");
      await waitForCall(page, "juce_setDisplayValue", ([uid, text]) => uid === "pedalGain" && text === "-12");
      await page.waitForFunction(() => document.querySelector('[data-param="pedalGain"] [role=slider]')?.getAttribute("aria-valuetext") === "-12.00 dB");
    },
  },

  {
    name: "the lock toggles the parameter's lock against presets",
    run: async ({ page }) => {
      await openPage(page);
      const lock = page.getByRole("button", { name: "Lock Tone against presets" });
      await lock.click();
      await waitForCall(page, "juce_setPluginParameterLocked", ([uid, locked]) => uid === "tone" && locked === true);
      // The button shows the lock once the instrument has answered the call.
      await page.waitForFunction(
        () => document.querySelector('[data-param="tone"] .lock-button')?.getAttribute("aria-pressed") === "true",
      );
      await lock.click();
      await waitForCall(page, "juce_setPluginParameterLocked", ([uid, locked]) => uid === "tone" && locked === false);
    },
  },

  {
    name: "bypass switches with a gesture around it",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("switch", { name: "Bypass" }).click();
      await waitForCall(page, "juce_updatePluginParameter", ([uid, value]) => uid === "bypass" && value === 1);
      await waitForCall(page, "juce_endPluginParameterGesture", ([uid]) => uid === "bypass");
    },
  },

  {
    name: "a change reported by the instrument moves the knob and its text",
    run: async ({ page }) => {
      await openPage(page);
      await page.evaluate(() => (window.__standIn.params.find((p) => p.uid === "tone").value01 = 0.75));
      await emit(page, "updateParameterState", "tone", 0.75);
      await page.waitForFunction(() => {
        const dial = document.querySelector('[data-param="tone"] [role=slider]');
        return dial?.getAttribute("aria-valuenow") === "75" && dial.getAttribute("aria-valuetext") === "6";
      });
      await emit(page, "onParameterConfigChanged", {
        uid: "tone", name: "tone", value01: 0.25, defaultVal01: 0.5, locked: true, configIndex: 0, modTargetID: "tone", jitter: 0,
        configs: [{ name: "default", choices: [] }],
      });
      await page.waitForFunction(() => document.querySelector('[data-param="tone"] .lock-button')?.getAttribute("aria-pressed") === "true");
    },
  },

  {
    name: "the voice count is also stored where restarts and presets read it",
    run: async ({ page }) => {
      await openPage(page);
      await knob(page, "Voices").focus();
      await page.keyboard.press("ArrowDown");
      await waitForCall(page, "juce_saveInConfig", ([key, value]) => key === "maxVoices" && value === 63);
    },
  },

  {
    name: "a refused change says why",
    run: async ({ page }) => {
      await openPage(page);
      await failNext(page, "juce_incrementPluginParameter", "Index out of range");
      await knob(page, "Width").focus();
      await page.keyboard.press("ArrowUp");
      await expectError(page, "Could not change Width", "Index out of range");
    },
  },

  {
    name: "the meter shows the output envelope and stops asking while the page is hidden",
    run: async ({ page }) => {
      await openPage(page);
      await page.evaluate(() => (window.__standIn.state.envelope = [0.5, 0.125]));
      const meter = page.getByRole("meter", { name: "Output level" });
      await page.waitForFunction(() => document.querySelector("[role=meter]")?.getAttribute("aria-valuetext") === "-6.0 dB");
      const heights = await page.evaluate(() => [...document.querySelectorAll(".meter-fill")].map((bar) => bar.style.height));
      assert.ok(parseFloat(heights[0]) > parseFloat(heights[1]), `left louder: ${heights}`);
      assert.ok(await meter.isVisible());

      await page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await page.waitForTimeout(100);
      const before = (await callsOf(page, "sampler_getOutputEnvelope")).length;
      await page.waitForTimeout(400);
      assert.equal((await callsOf(page, "sampler_getOutputEnvelope")).length, before);

      await page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await page.waitForTimeout(300);
      assert.ok((await callsOf(page, "sampler_getOutputEnvelope")).length > before + 2);
    },
  },

  {
    name: "a meter that cannot be read says so once, not at every try",
    run: async ({ page }) => {
      await openPage(page);
      await failNext(page, "sampler_getOutputEnvelope", "the audio device stopped");
      await expectError(page, "Could not read the output level", "the audio device stopped");
      const tries = (await callsOf(page, "sampler_getOutputEnvelope")).length;
      await page.waitForTimeout(4500);
      assert.ok((await callsOf(page, "sampler_getOutputEnvelope")).length > tries, "it tries again");
      assert.equal(await page.locator(".toast--error", { hasText: "output level" }).count(), 1);
    },
  },

  {
    name: "the keyboard lights held notes, pedal-held notes apart, and clears released ones",
    run: async ({ page }) => {
      await openPage(page);
      const state = (pressedState, velocity) => ({ pressedState, initialVelocity: velocity, preSamplerVelocity: velocity, velocity });
      const keyState = (note) => page.locator(`[data-note="${note}"]`).getAttribute("data-state");
      await emit(page, "noteOn", 60, state(2, 0.8));
      await page.waitForFunction(() => document.querySelector('[data-note="60"]')?.getAttribute("data-state") === "2");
      await page.getByText(/C4 velocity 0\.80/).waitFor();
      await emit(page, "notesChanged", [{ note: 60, state: state(1, 0.8) }, { note: 64, state: state(2, 0.5) }]);
      await page.waitForFunction(() => document.querySelector('[data-note="60"]')?.getAttribute("data-state") === "1");
      assert.equal(await keyState(64), "2");
      assert.equal(await page.getByRole("img", { name: /Keyboard, held: C4 \(pedal\), E4/ }).count(), 1);
      await emit(page, "noteOff", 64, state(0, 0));
      await page.waitForFunction(() => document.querySelector('[data-note="64"]')?.getAttribute("data-state") === "0");
      await emit(page, "notesChanged", []);
      await page.getByRole("img", { name: "Keyboard, no notes held" }).waitFor();
    },
  },
];
