// The mapping editor, downloads and About.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, openTab, waitForCall } from "./support.mjs";

const samples = "/home/pianist/samples";

export const tests = [
  {
    name: "the mapping editor shows the layers and a sound point's waveform and file",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Mapping");
      await page.getByRole("button", { name: /Notes\s*Note on · 10/ }).waitFor();
      await page.getByRole("img", { name: "Sound points of Notes: 10, by note and velocity" }).waitFor();
      await waitForCall(page, "getVisualizerData", ([id, start, end, points]) => id === 0 && start === 0 && end === 44100 && points > 100);
      await page.locator(".waveform-shape").waitFor();
      await waitForCall(page, "getFileInfo", ([path]) => path === `${samples}/Concert Grand/n36v0.3.wav`);
      await page.getByText(/44,100 samples · 1\.00 s/).waitFor();
    },
  },

  {
    name: "choosing another point frees the waveform and file of the one before",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Mapping");
      await waitForCall(page, "getVisualizerData", ([id]) => id === 0);
      await page.getByRole("combobox", { name: "Sound point" }).selectOption({ label: "C4 · velocity 0.80 · #5" });
      await waitForCall(page, "getVisualizerData", ([id]) => id === 5);
      await waitForCall(page, "freePointFromFileCache", ([id]) => id === 0);
      await waitForCall(page, "freeFileFromFileCache", ([path]) => path === `${samples}/Concert Grand/n36v0.3.wav`);
      await openTab(page, "Play");
      await waitForCall(page, "freePointFromFileCache", ([id]) => id === 5);
      await waitForCall(page, "freeFileFromFileCache", ([path]) => path === `${samples}/Concert Grand/n60v0.8.wav`);
    },
  },

  {
    name: "an edit sends the whole mapping with the change, and undo and redo follow the history",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Mapping");
      const level = page.getByRole("spinbutton", { name: "Level" });
      await level.waitFor();
      await level.fill("-3");
      await level.press("Enter");
      await level.press("Tab");
      const [job, mapping] = await waitForCall(page, "validateAndSetMapping");
      await page.waitForTimeout(100);
      assert.equal((await callsOf(page, "validateAndSetMapping")).length, 1, "one edit, sent once");
      assert.equal(job, "page:mapping-editor");
      assert.equal(mapping.layers[0].noteGroups[0].soundPoints[0].playbackLevelDb, -3);
      assert.equal(mapping.layers[0].noteGroups[0].soundPoints[1].playbackLevelDb, 0, "other points unchanged");
      assert.equal(mapping.layers.length, 2);
      const undo = page.getByRole("button", { name: "Undo" });
      await page.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Undo")?.disabled);
      await undo.click();
      await waitForCall(page, "sampler_Undo");
      await page.waitForFunction(() => document.querySelector("#point-level")?.value === "0");
      await page.getByRole("button", { name: "Redo" }).click();
      await waitForCall(page, "sampler_Redo");
      await page.waitForFunction(() => document.querySelector("#point-level")?.value === "-3");
    },
  },

  {
    name: "layer changes, append and reset",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Mapping");
      const name = page.getByRole("textbox", { name: "Layer name" });
      await name.fill("Hammers");
      await name.press("Tab");
      await waitForCall(page, "validateAndSetMapping", ([, mapping]) => mapping.layers[0].name === "Hammers");
      await page.getByRole("button", { name: "Append…" }).click();
      await waitForCall(page, "juce_requestFileChooser", ([pattern]) => pattern === "*.sm2");
      await emit(page, "juceFileOpened", [`${samples}/felt.sm2`]);
      await waitForCall(page, "sampler_appendMapping", ([path]) => path === `${samples}/felt.sm2`);
      await page.getByRole("button", { name: "Reset…" }).click();
      await page.getByRole("dialog", { name: "Reset the mapping?" }).getByRole("button", { name: "Reset" }).click();
      await waitForCall(page, "sampler_resetMapping");
      await page.getByText("No sound is loaded").waitFor();
    },
  },

  {
    name: "an edit the instrument refuses says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Mapping");
      await failNext(page, "validateAndSetMapping", "This type doesn't have sub-elements");
      await page.getByRole("checkbox", { name: "Retune to the played note" }).uncheck();
      await expectError(page, "Could not change the repitch", "This type doesn't have sub-elements");
    },
  },

  {
    name: "a download goes into the samples folder, and the list shows its progress",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Downloads");
      await page.getByRole("textbox", { name: "Name" }).fill("Studio Grand");
      await page.getByRole("textbox", { name: "Address" }).fill("https://sounds.example/sets/studio-grand.zip");
      assert.equal(await page.getByRole("textbox", { name: "Save as" }).inputValue(), "studio-grand.zip");
      await page.getByRole("button", { name: "Download" }).click();
      await waitForCall(page, "sampler_queueDownload", (args) =>
        JSON.stringify(args) === JSON.stringify(["Studio Grand", "https://sounds.example/sets/studio-grand.zip", `${samples}/studio-grand.zip`]),
      );
      const row = page.locator('[data-id="0"]');
      await row.getByText("Waiting").waitFor();
      await emit(page, "downloadProgressUpdated", { id: 0, name: "Studio Grand", url: "https://sounds.example/sets/studio-grand.zip", targetFile: `${samples}/studio-grand.zip`, status: 1, bytesDownloaded: 20e6, totalBytes: 50e6, progress: 0.32 });
      await row.getByText("Downloading").waitFor();
      assert.equal(await row.getByRole("progressbar").getAttribute("aria-valuenow"), "32");
      await row.getByText(/20\.0 MB of 50\.0 MB/).waitFor();
      await row.getByRole("button", { name: "Pause" }).click();
      await waitForCall(page, "sampler_pauseDownload", ([id]) => id === 0);
      await row.getByRole("button", { name: "Cancel" }).click();
      await waitForCall(page, "sampler_cancelDownload", ([id]) => id === 0);
    },
  },

  {
    name: "only web addresses and names inside the samples folder are queued",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Downloads");
      await page.getByRole("textbox", { name: "Name" }).fill("Sneaky");
      await page.getByRole("textbox", { name: "Address" }).fill("file:///etc/passwd");
      await page.getByRole("textbox", { name: "Save as" }).fill("passwd");
      await page.getByRole("button", { name: "Download" }).click();
      await page.getByRole("alert").filter({ hasText: "http://" }).waitFor();
      await page.getByRole("textbox", { name: "Address" }).fill("https://sounds.example/a.zip");
      await page.getByRole("textbox", { name: "Save as" }).fill("../../.bashrc");
      await page.getByRole("button", { name: "Download" }).click();
      await page.getByRole("alert").filter({ hasText: "“..”" }).waitFor();
      assert.deepEqual(await callsOf(page, "sampler_queueDownload"), []);
    },
  },

  {
    name: "resume, retry into another folder and clearing",
    run: async ({ page }) => {
      await openPage(page);
      const download = (id, status) => ({ id, name: `Set ${id}`, url: "https://sounds.example/set.zip", targetFile: `${samples}/set${id}.zip`, status, bytesDownloaded: 0, totalBytes: 0, progress: status === 5 ? -1 : 0.1 });
      await page.evaluate((list) => (window.__standIn.state.downloads = list), [download(0, 8), download(1, 5)]);
      await openTab(page, "Downloads");
      await page.locator('[data-id="1"]').getByText("Failed").waitFor();
      await page.locator('[data-id="0"]').getByRole("button", { name: "Resume" }).click();
      await waitForCall(page, "sampler_resumeDownload", ([id]) => id === 0);
      await page.locator('[data-id="1"]').getByRole("button", { name: "Retry…" }).click();
      const dialog = page.getByRole("dialog", { name: "Retry “Set 1”" });
      await dialog.getByRole("textbox").fill("/home/pianist/Downloads");
      await dialog.getByRole("button", { name: "Retry" }).click();
      await waitForCall(page, "sampler_retryDownload", (args) => JSON.stringify(args) === JSON.stringify([1, "/home/pianist/Downloads"]));
      await page.getByRole("button", { name: "Clear list" }).click();
      await page.getByRole("dialog", { name: "Clear the downloads?" }).getByRole("button", { name: "Clear" }).click();
      await waitForCall(page, "sampler_clearDownloads");
      await page.getByText("No downloads yet.").waitFor();
    },
  },

  {
    name: "a download the instrument refuses says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Downloads");
      await failNext(page, "sampler_queueDownload", "Index out of range");
      await page.getByRole("textbox", { name: "Name" }).fill("Studio Grand");
      await page.getByRole("textbox", { name: "Address" }).fill("https://sounds.example/g.zip");
      await page.getByRole("button", { name: "Download" }).click();
      await expectError(page, "Could not queue “Studio Grand”", "Index out of range");
    },
  },

  {
    name: "About shows the version, build, platform and CPU load, and opens links",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "About");
      await page.locator('[data-fact="version"]', { hasText: "1.0.7" }).waitFor();
      await page.locator('[data-fact="build"]', { hasText: "issue-28#abc1234 (Dec 27 2026)" }).waitFor();
      await page.locator('[data-fact="platform"]', { hasText: "Linux · Standalone" }).waitFor();
      await page.locator('[data-fact="cpu"]', { hasText: "3.1 %" }).waitFor();
      await page.evaluate(() => (window.__standIn.state.cpu = 0.25));
      await page.locator('[data-fact="cpu"]', { hasText: "25.0 %" }).waitFor({ timeout: 3000 });
      await page.getByRole("button", { name: "Rubik" }).click();
      await waitForCall(page, "juce_openURL", ([url]) => url.startsWith("https://"));
    },
  },

  {
    name: "a link the instrument cannot open says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "About");
      await failNext(page, "juce_openURL", "no browser");
      await page.getByRole("button", { name: "JUCE" }).click();
      await expectError(page, "Could not open the link", "no browser");
    },
  },
];
