// The velocity curve and tuning panels.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, openTab, waitForCall } from "./support.mjs";

export const tests = [
  {
    name: "dragging a point of the curve sends the new curve",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Velocity");
      const node = page.getByRole("button", { name: /^Point 2:/ });
      await node.waitFor();
      const area = await page.locator(".curve-area").boundingBox();
      const box = await node.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(area.x + area.width, area.y + area.height * 0.3, { steps: 5 });
      await page.mouse.up();
      const [curve] = await waitForCall(page, "sampler_setVelocityCurve");
      const end = curve.segments.at(-1).end;
      assert.equal(end.x, 1, "the last point keeps its velocity");
      assert.ok(Math.abs(end.y - 0.7) < 0.03, `moved up to ${end.y}`);
    },
  },

  {
    name: "the curve's points and bends move from the keyboard, and a point can be added and removed",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Velocity");
      await page.getByRole("button", { name: /^Bend 1:/ }).focus();
      await page.keyboard.press("ArrowUp");
      const [bent] = await waitForCall(page, "sampler_setVelocityCurve");
      assert.ok(Math.abs(bent.segments[0].control.y - 0.51) < 1e-6);

      await page.locator(".curve").dblclick({ position: { x: 60, y: 60 } });
      const [split] = await waitForCall(page, "sampler_setVelocityCurve", ([curve]) => curve.segments.length === 2);
      assert.equal(split.segments[0].end.x, split.segments[1].start.x, "the pieces join");
      await page.getByRole("button", { name: /^Point 2:/ }).focus();
      await page.keyboard.press("Delete");
      await waitForCall(page, "sampler_setVelocityCurve", ([curve]) => curve.segments.length === 1);
    },
  },

  {
    name: "the curve follows the instrument's news",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Velocity");
      await page.getByRole("button", { name: /^Point 2:/ }).waitFor();
      await emit(page, "velocityCurveUpdated", {
        segments: [
          { start: { x: 0, y: 0 }, end: { x: 0.5, y: 0.8 }, control: { x: 0.2, y: 0.6 } },
          { start: { x: 0.5, y: 0.8 }, end: { x: 1, y: 1 }, control: { x: 0.75, y: 0.95 } },
        ],
      });
      await page.getByRole("button", { name: "Point 2: velocity 0.50 gives 0.80. Arrow keys move it, Delete removes it." }).waitFor();
      assert.equal(await page.getByRole("button", { name: /^Point \d/ }).count(), 3);
    },
  },

  {
    name: "the curve lock keeps presets from changing it",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Velocity");
      await page.getByRole("checkbox", { name: "Keep this curve when a preset loads" }).check();
      await waitForCall(page, "sampler_setVelocityCurveLocked", ([locked]) => locked === true);
    },
  },

  {
    name: "a curve the instrument refuses says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Velocity");
      await failNext(page, "sampler_setVelocityCurve", "This type is not an object");
      await page.getByRole("button", { name: "Straight line" }).click();
      await expectError(page, "Could not change the velocity curve", "This type is not an object");
    },
  },

  {
    name: "a Scala file comes through the native chooser and shows once loaded",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Tuning");
      await page.getByRole("button", { name: "Load .scl file…" }).click();
      await waitForCall(page, "juce_requestFileChooser", ([pattern]) => pattern === "*.scl");
      await emit(page, "juceFileOpened", ["/home/pianist/scales/19edo.scl"]);
      await waitForCall(page, "sampler_loadTuning", ([path]) => path === "/home/pianist/scales/19edo.scl");
      await page.locator(".tuning-scale-name", { hasText: "19edo" }).waitFor();
      assert.equal(await page.getByRole("radio", { name: /Scala file/ }).isChecked(), true);
    },
  },

  {
    name: "a file that gives no tuning is reported",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Tuning");
      await page.getByRole("button", { name: "Load .scl file…" }).click();
      await waitForCall(page, "juce_requestFileChooser");
      await emit(page, "juceFileOpened", ["/home/pianist/scales/broken.scl"]);
      await page.getByRole("alert").filter({ hasText: "did not load" }).waitFor({ timeout: 6000 });
    },
  },

  {
    name: "tuning mode, reset and detune reach the instrument",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Tuning");
      await page.getByRole("radio", { name: /MTS-ESP/ }).check();
      await waitForCall(page, "sampler_setTuningMode", ([mode]) => mode === 1);
      await page.getByRole("button", { name: "Reset scale" }).click();
      await waitForCall(page, "sampler_resetTuning");
      await page.getByRole("slider", { name: "Detune" }).focus();
      await page.keyboard.press("ArrowUp");
      await waitForCall(page, "juce_incrementPluginParameter", ([uid]) => uid === "detune");
    },
  },

  {
    name: "the MTS-ESP connection is asked for only while the tuning panel shows",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Tuning");
      await page.getByRole("status", { name: "MTS-ESP not connected" }).waitFor();
      await page.evaluate(() => (window.__standIn.state.mts = true));
      await page.getByRole("status", { name: "MTS-ESP connected" }).waitFor({ timeout: 3000 });
      await openTab(page, "Play");
      const asked = (await callsOf(page, "sampler_getMTSConnected")).length;
      await page.waitForTimeout(1500);
      assert.equal((await callsOf(page, "sampler_getMTSConnected")).length, asked);
    },
  },

  {
    name: "a tuning mode the instrument refuses says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Tuning");
      await failNext(page, "sampler_setTuningMode", "Index out of range");
      await page.getByRole("radio", { name: /Scala file/ }).check();
      await expectError(page, "Could not change the tuning mode", "Index out of range");
    },
  },
];
