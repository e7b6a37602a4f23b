// Where the page's controls are, for a script that clicks them in the real app: lays the built
// page out in headless Chromium at the app's editor size, against the page tests' stand-in
// instrument, and prints the box of each control asked for. Run by tests/browser's runner:
//
//   QUORLIN_PAGE_POINTS="size 800x646
//   click tab:Tuning
//   at button:Load .scl file…" \
//   node tests/browser/run-page-tests.mjs --root PAGE --test scripts/app-page-points.mjs \
//       --init tests/page/stand-in-bridge.js
//
// One step a line: "size WxH DEFAULT-WxH" (the window's size and the one the instrument names as
// its default, which the page scales from), "click TARGET", "at TARGET" (prints "point X Y WIDTH HEIGHT",
// the centre and size in page pixels). TARGET is
// ROLE:NAME, an accessible role and its exact name, or css:SELECTOR; its centre must show, and
// only the part that shows is printed.
import assert from "node:assert/strict";

function locate(page, target) {
  const colon = target.indexOf(":");
  assert.ok(colon > 0, `"${target}" is not ROLE:NAME or css:SELECTOR`);
  const kind = target.slice(0, colon);
  const rest = target.slice(colon + 1);
  return (kind === "css" ? page.locator(rest) : page.getByRole(kind, { name: rest, exact: true })).first();
}

export const tests = [
  {
    name: "the page's controls, where they lie",
    run: async ({ page }) => {
      const steps = (process.env.QUORLIN_PAGE_POINTS ?? "").split("\n").map((line) => line.trim()).filter(Boolean);
      for (const step of steps) {
        const space = step.indexOf(" ");
        const verb = space < 0 ? step : step.slice(0, space);
        const argument = space < 0 ? "" : step.slice(space + 1);
        if (verb === "size") {
          const [[width, height], [defaultWidth, defaultHeight]] = argument.split(" ").map((size) => size.split("x").map(Number));
          await page.setViewportSize({ width, height });
          const config = JSON.stringify({ defaultWindowSize: { width: defaultWidth, height: defaultHeight } });
          await page.evaluate((text) => sessionStorage.setItem("quorlin.standIn", text), config);
          await page.reload();
          await page.waitForFunction(() => window.__standIn.callsOf("juce_setUILoaded").length > 0);
        } else if (verb === "click") {
          await locate(page, argument).click();
        } else if (verb === "at") {
          const control = locate(page, argument);
          await control.waitFor({ state: "visible", timeout: 4000 });
          const box = await control.boundingBox();
          assert.ok(box, `"${argument}" has no box`);
          const { width, height } = page.viewportSize();
          // What shows of it: a part may lie past the window's edge, its centre may not.
          const left = Math.max(0, box.x);
          const top = Math.max(0, box.y);
          const right = Math.min(width, box.x + box.width);
          const bottom = Math.min(height, box.y + box.height);
          const centreX = box.x + box.width / 2;
          const centreY = box.y + box.height / 2;
          assert.ok(centreX > 0 && centreX < width && centreY > 0 && centreY < height, `"${argument}" lies outside the window: ${JSON.stringify(box)}`);
          const round = (value) => Math.round(value);
          console.log(`point ${round((left + right) / 2)} ${round((top + bottom) / 2)} ${round(right - left)} ${round(bottom - top)}`);
        } else {
          assert.fail(`unknown step "${step}"`);
        }
      }
    },
  },
];
