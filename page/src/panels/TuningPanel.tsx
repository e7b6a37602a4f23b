import { useEffect, useRef, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { Tuning } from "../bridge/types";
import { InlineMessage } from "../components/Fields";
import { ParamKnob } from "../components/ParamKnob";
import { useVisiblePolling } from "../polling";
import { useAction, useNotices, useServices } from "../services";

const modes = [
  { value: 0, label: "Equal temperament", detail: "Twelve equal semitones, moved by the detune amount." },
  { value: 1, label: "MTS-ESP", detail: "Follows the tuning of a connected MTS-ESP master." },
  { value: 2, label: "Scala file", detail: "The scale loaded from a .scl file." },
];

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** Tuning: the mode, a Scala scale from a file, reset, detune and the MTS-ESP connection. */
export function TuningPanel() {
  const act = useAction();
  const { files } = useServices();
  const notices = useNotices();
  const [mode, setMode] = useState<number | null>(null);
  const [tuning, setTuning] = useState<Tuning | null>(null);
  const [mts, setMts] = useState<boolean | null>(null);
  const [waiting, setWaiting] = useState<string | null>(null);
  const [problem, setProblem] = useState("");
  const waitTimer = useRef<number | null>(null);

  const read = async () => {
    const [nextMode, nextTuning] = await Promise.all([call("sampler_getTuningMode"), call("sampler_getTuning")]);
    setMode(nextMode);
    setTuning(nextTuning);
  };

  useEffect(() => {
    act.run("read the tuning", read);
    return () => {
      if (waitTimer.current !== null) window.clearTimeout(waitTimer.current);
    };
  }, []);

  useEvent("onTuningLoaded", () => {
    if (waitTimer.current !== null) window.clearTimeout(waitTimer.current);
    waitTimer.current = null;
    setWaiting(null);
    act.run("read the tuning", read);
  });

  // No event says when an MTS-ESP master comes or goes, so ask while this panel shows.
  useVisiblePolling(async () => {
    try {
      setMts(await call("sampler_getMTSConnected"));
      notices.recovered("mts");
    } catch (error) {
      setMts(null);
      notices.reportRepeated("mts", error, "ask for the MTS-ESP connection");
    }
  }, 1000);

  const chooseMode = (value: number) => act.run("change the tuning mode", () => call("sampler_setTuningMode", value));

  const loadScale = async () => {
    setProblem("");
    const paths = await act.get("open the file chooser", () => files.choose("*.scl"));
    const path = paths?.[0];
    if (!path) return;
    const ok = await act.run(`load “${fileName(path)}”`, () => call("sampler_loadTuning", path));
    if (!ok) return;
    setWaiting(path);
    // A file the instrument cannot read as a scale is dropped without an answer.
    if (waitTimer.current !== null) window.clearTimeout(waitTimer.current);
    waitTimer.current = window.setTimeout(() => {
      waitTimer.current = null;
      setWaiting(null);
      setProblem(`“${fileName(path)}” did not load: it may not be a Scala scale file.`);
    }, 4000);
  };

  return (
    <section class="panel tuning-panel" aria-labelledby="tuning-title">
      <header class="panel-header">
        <h2 id="tuning-title">Tuning</h2>
      </header>
      <div class="tuning-body">
        <fieldset class="radio-cards">
          <legend>Tuning mode</legend>
          {modes.map((entry) => (
            <label key={entry.value} class={`radio-card${mode === entry.value ? " radio-card--on" : ""}`}>
              <input type="radio" name="tuning-mode" value={entry.value} checked={mode === entry.value} onChange={() => chooseMode(entry.value)} />
              <span class="radio-card-title">{entry.label}</span>
              <span class="radio-card-detail">{entry.detail}</span>
            </label>
          ))}
        </fieldset>
        <div class="tuning-side">
          <div class="card tuning-scale" aria-live="polite">
            <span class="muted small">Scale</span>
            <strong class="tuning-scale-name">{tuning?.scale.name ?? "…"}</strong>
            <span class="tuning-scale-description">{tuning?.scale.description ?? ""}</span>
            {waiting ? <span class="muted small">Loading {fileName(waiting)}…</span> : null}
            <InlineMessage text={problem} />
            <div class="button-row">
              <button type="button" class="button button--primary" onClick={loadScale}>
                Load .scl file…
              </button>
              <button type="button" class="button" onClick={() => act.run("reset the tuning", () => call("sampler_resetTuning"))}>
                Reset scale
              </button>
            </div>
          </div>
          <div class="tuning-row">
            <ParamKnob uid="detune" label="Detune" hint="Detune, in semitones" />
            <div class={`status-pill${mts ? " status-pill--on" : ""}`} role="status" aria-label={`MTS-ESP ${mts ? "connected" : "not connected"}`}>
              <span class="status-dot" aria-hidden="true" />
              MTS-ESP {mts === null ? "unknown" : mts ? "connected" : "not connected"}
            </div>
          </div>
        </div>
      </div>
    </section>
  );
}
