import { useCallback, useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { PresetForm, PresetList } from "../bridge/types";
import { ConfirmDialog, Dialog } from "../components/Dialog";
import { CheckIcon, StarIcon } from "../components/icons";
import { useAction, useNotices } from "../services";
import { samePath } from "./SoundPanel";

const allCategories = "\u0000all";
const favourites = "\u0000favourites";

/** Reads a preset from text on the clipboard: JSON of a preset object, as "Copy" writes it. */
export function parsePresetText(text: string): Record<string, unknown> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("the clipboard does not hold a preset");
  }
  if (!value || typeof value !== "object" || Array.isArray(value) || !("paramStates" in value))
    throw new Error("the clipboard does not hold a preset");
  return value as Record<string, unknown>;
}

/** The presets by category with favourites; loading, default, reveal, delete, copy and paste. */
export function PresetBrowser({ active, onClose }: { active: PresetForm | null; onClose: () => void }) {
  const act = useAction();
  const notices = useNotices();
  const [list, setList] = useState<PresetList | null>(null);
  const [category, setCategory] = useState<string>(allCategories);
  const [selected, setSelected] = useState<string | null>(active?.path ?? null);
  const [defaultPath, setDefaultPath] = useState("");
  const [deleting, setDeleting] = useState<PresetForm | null>(null);

  const read = useCallback(async (reload: boolean) => {
    const [presets, fallback] = await Promise.all([call("juce_getAvailablePresets", reload), call("juce_getDefaultPreset")]);
    setList(presets ?? {});
    setDefaultPath(fallback ?? "");
  }, []);

  useEffect(() => {
    act.run("list the presets", () => read(false));
  }, []);
  useEvent("reloadPresets", () => act.run("list the presets", () => read(false)));
  useEvent("presetChanged", () => act.run("list the presets", () => read(false)));

  const categories = Object.keys(list ?? {});
  const everything = categories.flatMap((name) => list![name]);
  const shown =
    category === allCategories ? everything : category === favourites ? everything.filter((preset) => preset.favorite) : (list?.[category] ?? []);
  const chosen = everything.find((preset) => preset.path === selected) ?? null;

  const load = (preset: PresetForm) => {
    setSelected(preset.path ?? null);
    if (!preset.path) return;
    act.run(`load “${preset.name}”`, () => call("juce_loadPreset", preset.path!));
  };

  const favourite = (preset: PresetForm) =>
    act.run(preset.favorite ? "remove the favourite" : "mark the favourite", async () => {
      await call("juce_favoritePreset", preset.path!, !preset.favorite);
      await read(false);
    });

  const copy = () =>
    act.run("copy the preset", async () => {
      const preset = await call("juce_getCurrentSettingsAsPreset");
      await call("juce_copyToClipboard", JSON.stringify(preset));
      notices.info("The current settings are on the clipboard as text.");
    });

  const paste = () =>
    act.run("paste a preset", async () => {
      const preset = parsePresetText(await call("juce_getTextFromClipboard"));
      await call("juce_loadPresetFromString", preset);
    });

  const isDefault = (preset: PresetForm | null) => !!preset?.path && samePath(preset.path, defaultPath);

  return (
    <Dialog title="Presets" onClose={onClose} wide>
      <div class="browser">
        <nav class="browser-categories" aria-label="Categories">
          {[
            [allCategories, "All presets"],
            [favourites, "Favourites"],
            ...categories.map((name) => [name, name]),
          ].map(([key, label]) => (
            <button key={key} type="button" class="browser-category" aria-pressed={category === key} onClick={() => setCategory(key)}>
              {label}
            </button>
          ))}
        </nav>
        <ul class="browser-list" aria-label="Presets">
          {list === null ? <li class="sound-empty">Reading the presets…</li> : null}
          {list !== null && shown.length === 0 ? (
            <li class="sound-empty">{category === favourites ? "Mark presets with the star to find them here." : "No presets here yet."}</li>
          ) : null}
          {shown.map((preset) => (
            <li
              key={preset.path}
              class={`browser-row${preset.path === selected ? " browser-row--selected" : ""}${samePath(preset.path, active?.path) ? " browser-row--active" : ""}`}
              data-path={preset.path}
            >
              <button
                type="button"
                class="browser-load"
                disabled={!preset.available}
                aria-label={`Load ${preset.name}${preset.available ? "" : `, unavailable: ${preset.errorString}`}`}
                onClick={() => load(preset)}
                onFocus={() => setSelected(preset.path ?? null)}
              >
                <span class="browser-name">
                  {preset.name}
                  {isDefault(preset) ? <span class="badge">default</span> : null}
                </span>
                <span class="browser-description">{preset.available ? preset.description : preset.errorString}</span>
              </button>
              <button
                type="button"
                class={`icon-button${preset.favorite ? " icon-button--on" : ""}`}
                aria-pressed={!!preset.favorite}
                aria-label={`Favourite ${preset.name}`}
                onClick={() => favourite(preset)}
              >
                <StarIcon filled={!!preset.favorite} size={14} />
              </button>
            </li>
          ))}
        </ul>
      </div>
      <div class="browser-actions">
        <div class="button-group" role="group" aria-label="Selected preset">
          <button type="button" class="button button--small" disabled={!chosen} onClick={() => chosen && load(chosen)}>
            Load
          </button>
          <button
            type="button"
            class="button button--small"
            disabled={!chosen}
            onClick={() =>
              chosen &&
              act.run(isDefault(chosen) ? "clear the start-up preset" : "set the start-up preset", async () => {
                if (isDefault(chosen)) await call("juce_clearDefaultPreset");
                else await call("juce_setDefaultPreset", chosen.path!);
                await read(false);
              })
            }
          >
            {isDefault(chosen) ? (
              <>
                <CheckIcon size={14} /> Start-up preset
              </>
            ) : (
              "Use at start-up"
            )}
          </button>
          <button type="button" class="button button--small" disabled={!chosen} onClick={() => chosen && act.run("show the preset file", () => call("juce_revealPreset", chosen.path!))}>
            Show file
          </button>
          <button type="button" class="button button--small button--danger-text" disabled={!chosen} onClick={() => setDeleting(chosen)}>
            Delete…
          </button>
        </div>
        <div class="button-group" role="group" aria-label="All presets">
          <button type="button" class="button button--small" onClick={copy}>
            Copy as text
          </button>
          <button type="button" class="button button--small" onClick={paste}>
            Paste
          </button>
          <button type="button" class="button button--small" onClick={() => act.run("rescan the presets", () => read(true))}>
            Rescan
          </button>
          <button type="button" class="button button--small" onClick={() => act.run("open the presets folder", () => call("juce_revealPresetsFolder"))}>
            Show folder
          </button>
        </div>
      </div>
      {deleting ? (
        <ConfirmDialog
          title="Delete this preset?"
          message={<>“{deleting.name}” will be deleted from the presets folder. This cannot be undone.</>}
          confirmLabel="Delete"
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const preset = deleting;
            setDeleting(null);
            act.run(`delete “${preset.name}”`, async () => {
              await call("juce_deletePreset", preset.path!);
              setSelected(null);
              await read(false);
            });
          }}
        />
      ) : null}
    </Dialog>
  );
}
