// Playing settings and presets.
import assert from "node:assert/strict";
import { callsOf, emit, expectError, failNext, openPage, openTab, setStandIn, standInState, waitForCall } from "./support.mjs";

/** Types a number into a settings field and commits it with Enter. */
async function enter(page, name, value) {
  const field = page.getByRole("spinbutton", { name });
  await field.fill(value);
  await field.press("Enter");
}

export const tests = [
  {
    name: "playing settings show the instrument's values and send what the user changes",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Settings");
      await page.waitForFunction(() => document.querySelector("#bend-range")?.value === "2");
      assert.equal(await page.getByRole("spinbutton", { name: "Per-note bend range (MPE)" }).inputValue(), "48");
      await page.getByText("Largest repitch of this sound: 36 semitones", { exact: false }).waitFor();

      await page.getByRole("switch", { name: "MPE" }).click();
      await waitForCall(page, "sampler_setMPEMode", ([on]) => on === true);
      await enter(page, "Pitch bend range", "12");
      await waitForCall(page, "sampler_setPitchBendRange", ([range]) => range === 12);
      await enter(page, "Per-note bend range (MPE)", "24");
      await waitForCall(page, "sampler_setPerNotePitchBendRange", ([range]) => range === 24);
      await page.getByRole("combobox", { name: "Portamento" }).selectOption({ label: "Off" });
      await waitForCall(page, "sampler_setPortamentoMode", ([mode]) => mode === 0);
      await enter(page, "Ambience hold", "4.5");
      await waitForCall(page, "sampler_setAmbienceHoldTime", ([seconds]) => seconds === 4.5);
      await enter(page, "Preload size", "20000");
      await waitForCall(page, "sampler_setPreloadSize", ([size]) => size === 20000);
      await enter(page, "Stream job size", "4096");
      await waitForCall(page, "sampler_setStreamJobSize", ([size]) => size === 4096);
      await page.getByRole("switch", { name: "Synchronous streaming" }).click();
      await waitForCall(page, "sampler_setForceSync", ([on]) => on === true);
      await page.getByRole("combobox", { name: "Interpolation" }).selectOption({ label: "Linear (lighter)" });
      await waitForCall(page, "sampler_setInterpolationQuality", ([quality]) => quality === 0);
      await page.getByRole("slider", { name: "Voices" }).focus();
      await page.keyboard.press("ArrowUp");
      await waitForCall(page, "juce_saveInConfig", ([key, value]) => key === "maxVoices" && value === 65);
      await page.getByRole("slider", { name: "MIDI ch." }).focus();
      await page.keyboard.press("ArrowUp");
      await waitForCall(page, "juce_incrementPluginParameter", ([uid, steps]) => uid === "midiChannel" && steps === 1);
    },
  },

  {
    name: "a number outside its range is not sent",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Settings");
      await page.waitForFunction(() => document.querySelector("#bend-range")?.value === "2");
      await enter(page, "Pitch bend range", "500");
      await page.getByRole("alert").filter({ hasText: "Between 0 and 96." }).waitFor();
      assert.deepEqual(await callsOf(page, "sampler_setPitchBendRange"), []);
    },
  },

  {
    name: "the repitch limit follows a newly loaded mapping",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Settings");
      await page.getByText(/36 semitones/).waitFor();
      await setStandIn(page, ["settings", "repitch"], 14);
      await emit(page, "mappingUpdated", "", "/home/pianist/samples/felt.sm2");
      await page.getByText(/14 semitones/).waitFor();
    },
  },

  {
    name: "a setting the instrument refuses says why",
    run: async ({ page }) => {
      await openPage(page);
      await openTab(page, "Settings");
      await failNext(page, "sampler_setForceSync", "Invalid type");
      await page.getByRole("switch", { name: "Synchronous streaming" }).click();
      await expectError(page, "Could not switch synchronous streaming", "Invalid type");
    },
  },

  {
    name: "the preset browser lists categories and favourites, and loads the preset chosen",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /Browse presets, loaded: Bright Grand/ }).click();
      const dialog = page.getByRole("dialog", { name: "Presets" });
      await dialog.getByRole("button", { name: "Keys" }).waitFor();
      await dialog.getByRole("button", { name: "Favourites" }).click();
      assert.deepEqual(await dialog.locator(".browser-name").allInnerTexts(), ["Bright Grand"]);
      await dialog.getByRole("button", { name: "User" }).click();
      await dialog.getByRole("button", { name: "Load Missing Sound, unavailable: needs Harpsichord" }).waitFor();
      assert.equal(await dialog.getByRole("button", { name: /Load Missing Sound/ }).isDisabled(), true);
      await dialog.getByRole("button", { name: "Load Late Night" }).click();
      await waitForCall(page, "juce_loadPreset", ([path]) => path === "User/Late Night.pvpreset");
      await page.getByRole("button", { name: /Browse presets, loaded: Late Night/ }).waitFor();
      await dialog.getByRole("button", { name: "Favourite Late Night" }).click();
      await waitForCall(page, "juce_favoritePreset", ([path, favourite]) => path === "User/Late Night.pvpreset" && favourite === true);
    },
  },

  {
    name: "stepping through presets and the star of the loaded one",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Next preset" }).click();
      await waitForCall(page, "juce_nextPreset");
      await page.getByRole("button", { name: /loaded: Soft Upright/ }).waitFor();
      await page.getByRole("button", { name: "Previous preset" }).click();
      await waitForCall(page, "juce_prevPreset");
      await page.getByRole("button", { name: /loaded: Bright Grand/ }).waitFor();
      await page.getByRole("button", { name: "Favourite", exact: true }).click();
      await waitForCall(page, "juce_favoritePreset", ([path, favourite]) => path === "Keys/Bright Grand.pvpreset" && favourite === false);
    },
  },

  {
    name: "saving a preset sends its name, description and category, and it appears",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Save…" }).click();
      const dialog = page.getByRole("dialog", { name: "Save preset" });
      await dialog.getByRole("textbox", { name: "Name" }).fill("Sunday Hymns");
      await dialog.getByRole("combobox", { name: "Category" }).fill("User");
      await dialog.getByRole("textbox", { name: "Description" }).fill("Warm and slow");
      await dialog.getByRole("button", { name: "Save" }).click();
      await waitForCall(page, "sampler_savePreset", (args) => JSON.stringify(args) === JSON.stringify(["Sunday Hymns", "Warm and slow", "User", false]));
      await dialog.waitFor({ state: "detached" });
      await page.getByRole("button", { name: /loaded: Sunday Hymns/ }).waitFor();
      await page.getByRole("button", { name: /Browse presets/ }).click();
      await page.getByRole("dialog", { name: "Presets" }).getByRole("button", { name: "Load Sunday Hymns" }).waitFor();
    },
  },

  {
    name: "a name with a path separator is refused before anything is saved",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: "Save…" }).click();
      const dialog = page.getByRole("dialog", { name: "Save preset" });
      await dialog.getByRole("textbox", { name: "Name" }).fill("../Escape");
      await dialog.getByRole("button", { name: "Save" }).click();
      await dialog.getByRole("alert").waitFor();
      assert.deepEqual(await callsOf(page, "sampler_savePreset"), []);
    },
  },

  {
    name: "deleting, the start-up preset and revealing work on the selected preset",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /Browse presets/ }).click();
      const dialog = page.getByRole("dialog", { name: "Presets" });
      await dialog.getByRole("button", { name: "Load Soft Upright" }).focus();
      await dialog.getByRole("button", { name: "Use at start-up" }).click();
      await waitForCall(page, "juce_setDefaultPreset", ([path]) => path === "Keys/Soft Upright.pvpreset");
      await dialog.getByRole("button", { name: "Start-up preset" }).click();
      await waitForCall(page, "juce_clearDefaultPreset");
      await dialog.getByRole("button", { name: "Show file" }).click();
      await waitForCall(page, "juce_revealPreset", ([path]) => path === "Keys/Soft Upright.pvpreset");
      await dialog.getByRole("button", { name: "Delete…" }).click();
      const confirm = page.getByRole("dialog", { name: "Delete this preset?" });
      await confirm.getByRole("button", { name: "Delete" }).click();
      await waitForCall(page, "juce_deletePreset", ([path]) => path === "Keys/Soft Upright.pvpreset");
      await dialog.getByRole("button", { name: "Load Soft Upright" }).waitFor({ state: "detached" });
    },
  },

  {
    name: "copying a preset writes it to the clipboard as text; pasting loads it",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /Browse presets/ }).click();
      const dialog = page.getByRole("dialog", { name: "Presets" });
      await dialog.getByRole("button", { name: "Copy as text" }).click();
      const [text] = await waitForCall(page, "juce_copyToClipboard");
      assert.equal(JSON.parse(text).paramStates.length, 10);
      await dialog.getByRole("button", { name: "Paste" }).click();
      const [preset] = await waitForCall(page, "juce_loadPresetFromString");
      assert.deepEqual(preset, JSON.parse(text));

      await setStandIn(page, ["clipboard"], "a shopping list");
      await dialog.getByRole("button", { name: "Paste" }).click();
      await expectError(page, "Could not paste a preset", "the clipboard does not hold a preset");
      assert.equal((await callsOf(page, "juce_loadPresetFromString")).length, 1);
    },
  },

  {
    name: "the preset list follows the instrument's news",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /Browse presets/ }).click();
      const dialog = page.getByRole("dialog", { name: "Presets" });
      await dialog.getByRole("button", { name: "Load Late Night" }).waitFor();
      await page.evaluate(() => (window.__standIn.state.presets.Strings = [{ name: "Cello", description: "", data: {}, paramStates: [], modMatrix: [], available: true, errorString: "", dawState: false, path: "Strings/Cello.pvpreset", favorite: false }]));
      await emit(page, "reloadPresets");
      await dialog.getByRole("button", { name: "Strings" }).waitFor();
      await page.evaluate(() => (window.__standIn.state.activePreset = "Strings/Cello.pvpreset"));
      await emit(page, "presetChanged");
      await page.getByRole("button", { name: /loaded: Cello/ }).waitFor();
      assert.equal(await standInState(page, ["activePreset"]), "Strings/Cello.pvpreset");
    },
  },

  {
    name: "a preset that fails to load says why",
    run: async ({ page }) => {
      await openPage(page);
      await page.getByRole("button", { name: /Browse presets/ }).click();
      await failNext(page, "juce_loadPreset", "JSON parse error");
      await page.getByRole("dialog", { name: "Presets" }).getByRole("button", { name: "Load Late Night" }).click();
      await expectError(page, "Could not load “Late Night”", "JSON parse error");
    },
  },
];
