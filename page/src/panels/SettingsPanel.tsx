import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { FunctionName } from "../bridge/functions";
import { NumberField, SelectField, SwitchField } from "../components/Fields";
import { Group } from "../components/Group";
import { ParamKnob } from "../components/ParamKnob";
import { useAction } from "../services";

interface Settings {
  mpe: boolean;
  bendRange: number;
  perNoteBendRange: number;
  portamento: number;
  ambienceHold: number;
  preload: number;
  maxRepitch: number;
  streamJob: number;
  forceSync: boolean;
  interpolation: number;
}

const portamentoModes = [
  { value: 0, label: "Off" },
  { value: 1, label: "From a fixed pitch" },
  { value: 2, label: "From the nearest held note" },
  { value: 3, label: "Up from below" },
];

const interpolations = [
  { value: 0, label: "Linear (lighter)" },
  { value: 1, label: "Cubic (smoother)" },
];

async function readSettings(): Promise<Settings> {
  const [mpe, bendRange, perNoteBendRange, portamento, ambienceHold, preload, maxRepitch, streamJob, forceSync, interpolation] = await Promise.all([
    call("sampler_getMPEMode"),
    call("sampler_getPitchBendRange"),
    call("sampler_getPerNotePitchBendRange"),
    call("sampler_getPortamentoMode"),
    call("sampler_getAmbienceHoldTime"),
    call("sampler_getPreloadSize"),
    call("sampler_getMaxRepitch"),
    call("sampler_getStreamJobSize"),
    call("sampler_getForceSync"),
    call("sampler_getInterpolationQuality"),
  ]);
  return { mpe, bendRange, perNoteBendRange, portamento, ambienceHold: Math.round(ambienceHold * 100) / 100, preload, maxRepitch, streamJob, forceSync, interpolation };
}

/** Playing settings: MPE and bend ranges, channel, glide, voices, ambience, streaming, quality. */
export function SettingsPanel() {
  const act = useAction();
  const [settings, setSettings] = useState<Settings | null>(null);

  const refresh = () => act.get("read the playing settings", readSettings).then((next) => next && setSettings(next));

  useEffect(() => {
    refresh();
  }, []);

  // The repitch limit changes with the mapping.
  useEvent("mappingUpdated", () => {
    act.get("read the repitch limit", () => call("sampler_getMaxRepitch")).then(
      (maxRepitch) => maxRepitch !== undefined && setSettings((current) => current && { ...current, maxRepitch }),
    );
  });

  function change<K extends keyof Settings>(key: K, setter: FunctionName, doing: string) {
    return async (value: Settings[K]) => {
      const ok = await act.run(doing, () => (call as (name: FunctionName, ...args: unknown[]) => Promise<unknown>)(setter, value));
      if (ok) setSettings((current) => current && { ...current, [key]: value });
      else refresh();
    };
  }

  const s = settings;
  return (
    <section class="panel settings-panel" aria-labelledby="settings-title">
      <header class="panel-header">
        <h2 id="settings-title">Playing settings</h2>
        <p class="muted">Audio and MIDI devices are chosen under Options in the window's title bar.</p>
      </header>
      <div class="settings-grid">
        <Group id="settings-midi" title="MIDI">
          <SwitchField label="MPE" checked={s ? s.mpe : null} onChange={change("mpe", "sampler_setMPEMode", "switch MPE")} detail="Per-note pitch bend from an MPE controller." />
          <NumberField id="bend-range" label="Pitch bend range" unit="semitones" value={s ? s.bendRange : null} min={0} max={96} onCommit={change("bendRange", "sampler_setPitchBendRange", "change the pitch bend range")} />
          <NumberField
            id="per-note-bend-range"
            label="Per-note bend range (MPE)"
            unit="semitones"
            value={s ? s.perNoteBendRange : null}
            min={0}
            max={96}
            onCommit={change("perNoteBendRange", "sampler_setPerNotePitchBendRange", "change the per-note bend range")}
          />
          <div class="settings-knobs">
            <ParamKnob uid="midiChannel" label="MIDI ch." hint="MIDI channel the instrument listens to (0: all channels)" />
            <ParamKnob uid="maxVoices" label="Voices" hint="Most notes sounding at once" />
          </div>
        </Group>
        <Group id="settings-playing" title="Playing">
          <SelectField id="portamento" label="Portamento" value={s ? s.portamento : null} options={portamentoModes} onChange={change("portamento", "sampler_setPortamentoMode", "change the portamento")} />
          <NumberField
            id="ambience-hold"
            label="Ambience hold"
            unit="seconds"
            integer={false}
            step={0.1}
            value={s ? s.ambienceHold : null}
            min={0}
            max={60}
            onCommit={change("ambienceHold", "sampler_setAmbienceHoldTime", "change the ambience hold time")}
          />
          <SelectField id="interpolation" label="Interpolation" value={s ? s.interpolation : null} options={interpolations} onChange={change("interpolation", "sampler_setInterpolationQuality", "change the interpolation")} />
        </Group>
        <Group id="settings-streaming" title="Streaming">
          <NumberField id="preload-size" label="Preload size" unit="samples" value={s ? s.preload : null} min={512} max={4194304} step={1000} onCommit={change("preload", "sampler_setPreloadSize", "change the preload size")} />
          <p class="setting-detail" aria-live="polite">
            Largest repitch of this sound: {s ? `${s.maxRepitch} semitones` : "…"}; changing the preload size reloads every sample.
          </p>
          <NumberField id="stream-job-size" label="Stream job size" unit="samples" value={s ? s.streamJob : null} min={256} max={1048576} step={1024} onCommit={change("streamJob", "sampler_setStreamJobSize", "change the stream job size")} />
          <SwitchField label="Synchronous streaming" checked={s ? s.forceSync : null} onChange={change("forceSync", "sampler_setForceSync", "switch synchronous streaming")} detail="Read samples in the audio thread (for offline rendering)." />
        </Group>
      </div>
    </section>
  );
}
