// The page side of the bridge in Chromium: the bound names' page scripts, with the native
// answers of the protocol cases played back by a stand-in handler (bridge-init.js).
import assert from "node:assert/strict";

const settle = (promise, ms) =>
  Promise.race ([promise.then ((value) => ({ resolved: value }), () => ({ rejected: true })),
                 new Promise ((done) => setTimeout (() => done ({ pending: true }), ms))]);

export const tests = [
  {
    name: "the protocol cases settle as the native side answers them",
    run: async ({ page }) => {
      const results = await page.evaluate (async (settleSource) => {
        const settleInPage = eval (settleSource);
        const out = [];
        for (const c of window.__bridge.cases)
          out.push ({ c, settled: await settleInPage (window[c.fn] (...c.params), 300) });
        return out;
      }, settle.toString());

      for (const { c, settled } of results) {
        if (c.expected === "")
          assert.deepEqual (settled, { pending: true }, c.description);
        else
          assert.deepEqual (settled, { resolved: JSON.parse (c.expected) }, c.description);
      }
    },
  },
  {
    name: "calls post their id from 2, their name and their arguments",
    run: async ({ page }) => {
      const posted = await page.evaluate (async () => {
        window.echo (1, "two", [3]);
        window.echo();
        return window.__bridge.posted.map ((text) => JSON.parse (text));
      });
      assert.deepEqual (posted, [{ id: 2, fn: "echo", params: [1, "two", [3]] },
                                 { id: 3, fn: "echo", params: [] }]);
    },
  },
  {
    name: "BigInt arguments go as decimal text",
    run: async ({ page }) => {
      const posted = await page.evaluate (() => {
        window.echo (2n ** 70n);
        return window.__bridge.posted[0];
      });
      assert.deepEqual (JSON.parse (posted).params, ["1180591620717411303424"]);
    },
  },
  {
    name: "unanswered calls stay pending under their ids",
    run: async ({ page }) => {
      const state = await page.evaluate (async () => {
        window.notBound ("a");
        window.notBound ("b");
        await new Promise ((done) => setTimeout (done, 200));
        return { ids: window.__bridge.posted.map ((text) => JSON.parse (text).id),
                 pending: Object.keys (window._fnBindings).filter ((key) => key !== "messageID") };
      });
      assert.deepEqual (state.ids, [2, 3]);
      assert.deepEqual (state.pending, ["2", "3"]);
    },
  },
];
