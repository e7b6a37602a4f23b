// Choosing a sound: the samples folder's mappings, the recent list, files, the folder itself.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, setStandIn, waitForCall } from "./support.mjs";

const samples = "/home/pianist/samples";
const soundList = (page) => page.getByRole("list", { name: "Sounds in the samples folder" });

export const tests = [
  {
    name: "lists the mappings with the loaded one marked, and loads the one chosen",
    run: async ({ page }) => {
      await openPage(page);
      const list = soundList(page);
      await list.getByRole("button", { name: "Concert Grand (playing)" }).waitFor();
      await list.getByRole("button", { name: "Upright Studio", exact: true }).click();
      await waitForCall(page, "sampler_loadMapping", ([job, path]) => job === "page:sound-list" && path === `${samples}/upright-studio.sm2`);
      await list.getByRole("button", { name: "Upright Studio (playing)" }).waitFor();
    },
  },

  {
    name: "follows the list and the loaded mapping that the instrument reports",
    run: async ({ page }) => {
      await openPage(page);
      await emit(page, "availableMappingsUpdated", [
        { path: `${samples}/new-grand.sm2`, name: "New Grand", available: true },
        { path: `${samples}/felt.sm2`, name: "Felt Piano", available: true },
      ]);
      const list = soundList(page);
      await list.getByRole("button", { name: "New Grand", exact: true }).waitFor();
      assert.equal(await list.getByRole("button", { name: /Concert Grand/ }).count(), 0);
      await emit(page, "mappingUpdated", "", `${samples}/felt.sm2`);
      await list.getByRole("button", { name: "Felt Piano (playing)" }).waitFor();
    },
  },

  {
    name: "shows the loaded mapping's loading progress as its sounds arrive",
    run: async ({ page }) => {
      await openPage(page, { config: { soundsLoaded: false } });
      const bar = page.getByRole("progressbar", { name: "Loading Concert Grand" });
      await bar.waitFor();
      assert.equal(await bar.getAttribute("aria-valuenow"), "0");
      await emit(page, "dataLoaded", [0, 1, 2, 3, 4]);
      await page.waitForFunction(() => document.querySelector('[role=progressbar][aria-label="Loading Concert Grand"]')?.getAttribute("aria-valuenow") === "50");
      await emit(page, "dataLoaded", [5, 6, 7, 8, 9]);
      await bar.waitFor({ state: "detached" });
    },
  },

  {
    name: "the recent list opens a file by path and can be cleared",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("tab", { name: "Recent" }).click();
      const recent = page.getByRole("list", { name: "Recently opened sounds" });
      await recent.getByRole("button", { name: /Concert Grand/ }).click();
      await waitForCall(page, "loadMappingFromPath", ([path]) => path === `${samples}/concert-grand.sm2`);
      await page.getByRole("button", { name: "Clear list" }).click();
      await waitForCall(page, "sampler_clearRecentMappings");
      await page.getByText("Sounds you open appear here.").waitFor();
    },
  },

  {
    name: "opening a file asks the instrument's own file chooser",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Open…" }).click();
      await waitForCall(page, "loadMapping", (args) => args.length === 0);
    },
  },

  {
    name: "rescans the samples folder",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Rescan the samples folder" }).click();
      await waitForCall(page, "sampler_getAvailableMappings", ([rescan]) => rescan === true);
    },
  },

  {
    name: "deletes a mapping only after the user confirms",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Delete Felt Piano" }).click();
      const dialog = page.getByRole("dialog", { name: "Delete this sound?" });
      await dialog.getByRole("button", { name: "Cancel" }).click();
      assert.deepEqual(await callsOf(page, "sampler_deleteMappingFile"), []);
      await page.getByRole("button", { name: "Delete Felt Piano" }).click();
      await dialog.getByRole("button", { name: "Delete" }).click();
      await waitForCall(page, "sampler_deleteMappingFile", ([path]) => path === `${samples}/felt.sm2`);
    },
  },

  {
    name: "the samples folder must exist; one that cannot be written to is used with a warning",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Folder…" }).click();
      const dialog = page.getByRole("dialog", { name: "Samples folder" });
      const field = dialog.getByRole("textbox", { name: "Folder" });
      await page.waitForFunction(() => document.querySelector("[role=dialog] input")?.value === "/home/pianist/samples");

      await field.fill("/home/pianist/nowhere");
      await dialog.getByRole("button", { name: "Use this folder" }).click();
      await dialog.getByText("There is no folder at that path.").waitFor();
      assert.deepEqual(await callsOf(page, "sampler_setMappingsPath"), []);

      await field.fill("/opt/palvex/quorlin piano lite/samples");
      await dialog.getByRole("button", { name: "Use this folder" }).click();
      await waitForCall(page, "sampler_setMappingsPath", ([path]) => path === "/opt/palvex/quorlin piano lite/samples");
      await dialog.getByText(/cannot write to this folder/).waitFor();

      await dialog.getByRole("button", { name: "Browse…" }).click();
      await waitForCall(page, "sampler_chooseMappingsPath");
      await emit(page, "onMappingPathUpdated", "/home/pianist/other-samples");
      await page.waitForFunction(() => document.querySelector("[role=dialog] input")?.value === "/home/pianist/other-samples");
    },
  },

  {
    name: "older sets being converted show with their progress",
    run: async ({ page }) => {
      await openPage(page);
      await emit(page, "onMonolithConversionProgress", { name: "Old Grand", monolithFile: `${samples}/old.ch1`, path: `${samples}/old.plvx`, progress: 0.4 });
      const bar = page.getByRole("progressbar", { name: "Converting Old Grand" });
      await bar.waitFor();
      assert.equal(await bar.getAttribute("aria-valuenow"), "40");
    },
  },

  {
    name: "a mapping that fails to load says why",
    run: async ({ page }) => {
      await openPage(page);
      await failNext(page, "sampler_loadMapping", "Unexpected character in JSON");
      await soundList(page).getByRole("button", { name: "Felt Piano", exact: true }).click();
      await expectError(page, "Could not load “Felt Piano”", "Unexpected character in JSON");
    },
  },

  {
    name: "an empty samples folder says what to do",
    run: async ({ page }) => {
      await openPage(page, { config: { emptyLibrary: true } });
      await page.getByText(/No sounds in the samples folder yet/).waitFor();
      await setStandIn(page, ["mappings"], []);
    },
  },
];
