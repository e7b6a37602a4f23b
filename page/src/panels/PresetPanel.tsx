import { useCallback, useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { PresetForm } from "../bridge/types";
import { NextIcon, PrevIcon, StarIcon } from "../components/icons";
import { presetCategory } from "../presetCategory";
import { useAction } from "../services";
import { PresetBrowser } from "./PresetBrowser";
import { SavePresetDialog } from "./SavePresetDialog";

/** The preset bar of the main view: the loaded preset, stepping, favourite, browser and save. */
export function PresetPanel() {
  const act = useAction();
  const [active, setActive] = useState<PresetForm | null>(null);
  const [browsing, setBrowsing] = useState(false);
  const [saving, setSaving] = useState(false);

  const readActive = useCallback(async () => setActive(await call("juce_getActivePreset")), []);

  useEffect(() => {
    act.run("read the loaded preset", readActive);
  }, []);
  useEvent("presetChanged", () => act.run("read the loaded preset", readActive));
  useEvent("reloadPresets", () => act.run("read the loaded preset", readActive));

  const toggleFavourite = () =>
    active?.path &&
    act.run(active.favorite ? "remove the favourite" : "mark the favourite", async () => {
      await call("juce_favoritePreset", active.path!, !active.favorite);
      await readActive();
    });

  return (
    <section class="card preset-bar" aria-label="Preset">
      <span class="preset-caption" id="preset-caption">
        Preset
      </span>
      <button type="button" class="icon-button" aria-label="Previous preset" onClick={() => act.run("load the previous preset", () => call("juce_prevPreset"))}>
        <PrevIcon />
      </button>
      <button
        type="button"
        class="preset-name"
        aria-describedby="preset-caption"
        aria-label={`Browse presets, loaded: ${active?.name ?? "none"}`}
        onClick={() => setBrowsing(true)}
      >
        <span class="preset-name-text">{active?.name ?? "No preset"}</span>
        {presetCategory(active) ? <span class="preset-category">{presetCategory(active)}</span> : null}
      </button>
      <button type="button" class="icon-button" aria-label="Next preset" onClick={() => act.run("load the next preset", () => call("juce_nextPreset"))}>
        <NextIcon />
      </button>
      <button
        type="button"
        class={`icon-button${active?.favorite ? " icon-button--on" : ""}`}
        aria-pressed={!!active?.favorite}
        aria-label="Favourite"
        disabled={!active?.path}
        onClick={toggleFavourite}
      >
        <StarIcon filled={!!active?.favorite} />
      </button>
      <button type="button" class="button button--small" onClick={() => setSaving(true)}>
        Save…
      </button>
      {browsing ? <PresetBrowser active={active} onClose={() => setBrowsing(false)} /> : null}
      {saving ? <SavePresetDialog active={active} onClose={() => setSaving(false)} /> : null}
    </section>
  );
}
