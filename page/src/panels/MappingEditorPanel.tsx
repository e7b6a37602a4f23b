import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { Layer, Mapping, SoundPoint } from "../bridge/types";
import { ConfirmDialog } from "../components/Dialog";
import { NumberField, TextField } from "../components/Fields";
import { FileFacts, SoundPointWaveform } from "../components/Waveform";
import { useAction, useServices } from "../services";
import { noteName } from "./KeyboardPanel";

/** The page's job name for its own edits. */
export const mappingEditorJob = "page:mapping-editor";

export const layerTypes: Record<number, string> = {
  0: "Note on",
  1: "Note off",
  2: "Pedal down",
  3: "Pedal up",
  4: "Note on (1)",
  5: "None",
};

const lowNote = 21;
const highNote = 108;

function pointsOf(layer: Layer | undefined): { point: SoundPoint; group: number; index: number }[] {
  return (layer?.noteGroups ?? []).flatMap((group, groupIndex) => (group.soundPoints ?? []).map((point, index) => ({ point, group: groupIndex, index })));
}

const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** The loaded mapping: its layers, their sound points on a note and velocity map, and edits. */
export function MappingEditorPanel() {
  const act = useAction();
  const { files } = useServices();
  const [mapping, setMapping] = useState<Mapping | null>(null);
  const [layerIndex, setLayerIndex] = useState(0);
  const [pointId, setPointId] = useState<number | null>(null);
  const [history, setHistory] = useState({ undo: false, redo: false });
  const [resetting, setResetting] = useState(false);

  const readHistory = async () => {
    const [undo, redo] = await Promise.all([call("sampler_CanUndo"), call("sampler_CanRedo")]);
    setHistory({ undo: !!undo, redo: !!redo });
  };
  const read = async () => {
    setMapping(await call("sampler_getActiveMappingState"));
    await readHistory();
  };

  useEffect(() => {
    act.run("read the mapping", read);
  }, []);

  useEvent("mappingUpdated", (jobName) => {
    if (jobName === mappingEditorJob) act.run("read the edit history", readHistory);
    else act.run("read the mapping", read);
  });

  const layers = mapping?.layers ?? [];
  const layer = layers[Math.min(layerIndex, Math.max(0, layers.length - 1))];
  const points = pointsOf(layer);
  const selected = points.find((entry) => entry.point.soundID === pointId) ?? points[0];

  useEffect(() => {
    if (selected && selected.point.soundID !== pointId) setPointId(selected.point.soundID);
  }, [selected?.point.soundID]);

  const edit = (doing: string, change: (draft: Mapping) => void) =>
    act.run(doing, async () => {
      const draft = copy(mapping!);
      change(draft);
      setMapping(await call("validateAndSetMapping", mappingEditorJob, draft));
      await readHistory();
    });

  const editLayer = (doing: string, change: (draft: Layer) => void) => edit(doing, (draft) => change(draft.layers[layerIndex]));
  const editPoint = (doing: string, change: (draft: SoundPoint) => void) =>
    selected && editLayer(doing, (draft) => change(draft.noteGroups[selected.group].soundPoints[selected.index]));

  const undoRedo = (which: "sampler_Undo" | "sampler_Redo") =>
    act.run(which === "sampler_Undo" ? "undo" : "redo", async () => {
      await call(which);
      await readHistory();
    });

  const append = async () => {
    const paths = await act.get("open the file chooser", () => files.choose("*.sm2"));
    if (paths?.[0]) await act.run("append the mapping", () => call("sampler_appendMapping", paths[0]));
  };

  const x = (note: number) => ((note - lowNote + 0.5) / (highNote - lowNote + 1)) * 100;
  const y = (velocity: number) => 6 + (1 - velocity) * 88;

  return (
    <section class="panel mapping-panel" aria-labelledby="mapping-title">
      <header class="panel-header panel-header--row">
        <div>
          <h2 id="mapping-title">Mapping {mapping ? <span class="muted">· {mapping.name}</span> : null}</h2>
          {mapping?.mappingPath ? <p class="muted small" title={mapping.mappingPath}>{mapping.mappingPath}</p> : null}
        </div>
        <div class="button-row" role="toolbar" aria-label="Mapping">
          <button type="button" class="button button--small" disabled={!history.undo} onClick={() => undoRedo("sampler_Undo")}>
            Undo
          </button>
          <button type="button" class="button button--small" disabled={!history.redo} onClick={() => undoRedo("sampler_Redo")}>
            Redo
          </button>
          <button type="button" class="button button--small" onClick={append}>
            Append…
          </button>
          <button type="button" class="button button--small button--danger-text" onClick={() => setResetting(true)}>
            Reset…
          </button>
        </div>
      </header>
      {!mapping ? (
        <p class="muted">Reading the mapping…</p>
      ) : layers.length === 0 ? (
        <p class="muted">No sound is loaded: choose one on the Play page.</p>
      ) : (
        <div class="mapping-body">
          <ul class="layer-list" aria-label="Layers">
            {layers.map((entry, index) => (
              <li key={index}>
                <button type="button" class="layer-choose" aria-pressed={index === layerIndex} onClick={() => setLayerIndex(index)}>
                  <span class="layer-swatch" style={{ background: entry.color }} aria-hidden="true" />
                  <span class="layer-name">{entry.name}</span>
                  <span class="layer-type muted small">
                    {layerTypes[entry.type] ?? `type ${entry.type}`} · {pointsOf(entry).length}
                  </span>
                </button>
              </li>
            ))}
          </ul>
          <div class="mapping-main">
            <div class="note-map" role="img" aria-label={`Sound points of ${layer?.name}: ${points.length}, by note and velocity`}>
              {[24, 36, 48, 60, 72, 84, 96, 108].map((note) => (
                <span key={note} class="note-map-octave" style={{ left: `${x(note - 0.5)}%` }} />
              ))}
              {layers.map((entry, index) =>
                index === layerIndex
                  ? null
                  : pointsOf(entry).map(({ point }) => (
                      <span key={`${index}-${point.soundID}`} class="note-map-dot note-map-dot--other" style={{ left: `${x(point.pointMidiNote)}%`, top: `${y(point.pointVelocity)}%` }} />
                    )),
              )}
              {points.map(({ point }) => (
                <span
                  key={point.soundID}
                  class={`note-map-dot${point.soundID === selected?.point.soundID ? " note-map-dot--selected" : ""}`}
                  style={{ left: `${x(point.pointMidiNote)}%`, top: `${y(point.pointVelocity)}%`, background: layer.color }}
                  data-sound={point.soundID}
                  onClick={() => setPointId(point.soundID)}
                />
              ))}
            </div>
            <div class="mapping-axis muted small" aria-hidden="true">
              <span>A0</span>
              <span>C4</span>
              <span>C8</span>
            </div>
            <div class="mapping-details">
              <div class="mapping-layer" role="group" aria-label="Layer">
                <TextField
                  label="Layer name"
                  value={layer.name}
                  onCommit={(value) => {
                    const name = value.trim();
                    if (name && name !== layer.name) editLayer("rename the layer", (draft) => (draft.name = name));
                  }}
                />
                <NumberField id="layer-gain" label="Layer gain" unit="dB" integer={false} step={0.5} value={layer.layerGainDB} min={-60} max={24} onCommit={(value) => editLayer("change the layer gain", (draft) => (draft.layerGainDB = value))} />
                <label class="check">
                  <input type="checkbox" checked={layer.visible} onChange={(event) => editLayer("show or hide the layer", (draft) => (draft.visible = (event.target as HTMLInputElement).checked))} />
                  <span>Shown</span>
                </label>
              </div>
              {selected ? (
                <div class="mapping-point" role="group" aria-label="Sound point">
                  <label class="field">
                    <span>Sound point</span>
                    <select class="select" value={String(selected.point.soundID)} onChange={(event) => setPointId(Number((event.target as HTMLSelectElement).value))}>
                      {points.map(({ point }) => (
                        <option key={point.soundID} value={String(point.soundID)}>
                          {noteName(point.pointMidiNote)} · velocity {point.pointVelocity.toFixed(2)} · #{point.soundID}
                        </option>
                      ))}
                    </select>
                  </label>
                  <SoundPointWaveform
                    soundID={selected.point.soundID}
                    start={selected.point.soundInfo.sourceStartSample}
                    end={selected.point.soundInfo.sourceEndSample}
                    label={`${noteName(selected.point.pointMidiNote)} at velocity ${selected.point.pointVelocity.toFixed(2)}`}
                  />
                  <FileFacts path={selected.point.soundInfo.sourceFileAbsolute ?? ""} sampleRate={selected.point.sourceSampleRate} />
                  <div class="point-fields">
                    <NumberField id="point-note" label="Root note" value={selected.point.pointMidiNote} min={0} max={127} onCommit={(value) => editPoint("change the root note", (draft) => (draft.pointMidiNote = value))} />
                    <NumberField id="point-velocity" label="Velocity" integer={false} step={0.01} value={selected.point.pointVelocity} min={0} max={1} onCommit={(value) => editPoint("change the velocity", (draft) => (draft.pointVelocity = value))} />
                    <NumberField id="point-level" label="Level" unit="dB" integer={false} step={0.5} value={selected.point.playbackLevelDb} min={-60} max={24} onCommit={(value) => editPoint("change the level", (draft) => (draft.playbackLevelDb = value))} />
                    <NumberField id="point-detune" label="Detune" unit="cents" integer={false} step={1} value={selected.point.detuneCents} min={-1200} max={1200} onCommit={(value) => editPoint("change the detune", (draft) => (draft.detuneCents = value))} />
                  </div>
                  <label class="check">
                    <input type="checkbox" checked={selected.point.shouldRepitch} onChange={(event) => editPoint("change the repitch", (draft) => (draft.shouldRepitch = (event.target as HTMLInputElement).checked))} />
                    <span>Retune to the played note</span>
                  </label>
                </div>
              ) : (
                <p class="muted">This layer has no sound points.</p>
              )}
            </div>
          </div>
        </div>
      )}
      {resetting ? (
        <ConfirmDialog
          title="Reset the mapping?"
          message="The instrument unloads its sound and plays nothing until you choose another one. The edit history is cleared."
          confirmLabel="Reset"
          onCancel={() => setResetting(false)}
          onConfirm={() => {
            setResetting(false);
            act.run("reset the mapping", async () => {
              await call("sampler_resetMapping");
              await read();
            });
          }}
        />
      ) : null}
    </section>
  );
}
