import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import type { AudioFileInfo, VisualizerData } from "../bridge/types";
import { useAction } from "../services";

const pointCount = 320;

/** An envelope as one filled shape: the largest of the channels above, the smallest below. */
export function envelopePath(data: VisualizerData, width: number, height: number): string {
  const count = data.max.length;
  if (!count) return "";
  // Points whose window held no sample come as 999 and -999.
  const value = (column: number[] | undefined, pick: (a: number, b: number) => number, empty: number) => {
    const usable = (column ?? []).filter((entry) => Number.isFinite(entry) && Math.abs(entry) < 100);
    return usable.length ? usable.reduce((a, b) => pick(a, b)) : empty;
  };
  const x = (index: number) => ((count === 1 ? 0.5 : index / (count - 1)) * width).toFixed(2);
  const y = (sample: number) => ((0.5 - Math.max(-1, Math.min(1, sample)) / 2) * height).toFixed(2);
  const top = data.max.map((column, index) => `${x(index)} ${y(value(column, Math.max, 0))}`);
  const bottom = data.min.map((column, index) => `${x(index)} ${y(value(column, Math.min, 0))}`).reverse();
  return `M ${top.join(" L ")} L ${bottom.join(" L ")} Z`;
}

/** The waveform of one sound point's source range; its cached samples are freed when it closes. */
export function SoundPointWaveform({ soundID, start, end, label }: { soundID: number; start: number; end: number; label: string }) {
  const act = useAction();
  const [data, setData] = useState<VisualizerData | null | undefined>(undefined);
  useEffect(() => {
    let current = true;
    setData(undefined);
    act.get("draw the waveform", () => call("getVisualizerData", soundID, start, end, pointCount)).then((value) => current && setData(value ?? null));
    return () => {
      current = false;
      act.run("free the waveform's samples", () => call("freePointFromFileCache", soundID));
    };
  }, [soundID, start, end]);
  return (
    <figure class="waveform" aria-label={`Waveform of ${label}`}>
      {data ? (
        <svg viewBox="0 0 400 80" preserveAspectRatio="none" role="img" aria-label={`Waveform of ${label}`}>
          <line class="waveform-axis" x1={0} y1={40} x2={400} y2={40} />
          <path class="waveform-shape" d={envelopePath(data, 400, 80)} />
        </svg>
      ) : (
        <div class="waveform-empty">{data === undefined ? "Reading the samples…" : "No samples to show for this sound."}</div>
      )}
    </figure>
  );
}

/** Facts about a sample file; the whole decoded file is freed again when it closes. */
export function FileFacts({ path, sampleRate }: { path: string; sampleRate?: number }) {
  const act = useAction();
  const [info, setInfo] = useState<AudioFileInfo | null | undefined>(undefined);
  useEffect(() => {
    if (!path) return;
    let current = true;
    act.get("read the sample file", () => call("getFileInfo", path)).then((value) => current && setInfo(value ?? null));
    return () => {
      current = false;
      act.run("free the sample file", () => call("freeFileFromFileCache", path));
    };
  }, [path]);
  if (!path) return <p class="muted small">This sound names no sample file.</p>;
  if (info === undefined) return <p class="muted small">Reading {path}…</p>;
  if (info === null) return <p class="inline-message inline-message--warning">The sample file {path} cannot be read.</p>;
  const seconds = sampleRate ? ` · ${(info.length / sampleRate).toFixed(2)} s` : "";
  const peak = info.maxSample > 0 ? `${(20 * Math.log10(info.maxSample)).toFixed(1)} dB peak` : "silent";
  return (
    <p class="file-facts small" title={path}>
      <strong>{info.filename}</strong> · {info.length.toLocaleString("en")} samples{seconds} · {peak}
    </p>
  );
}
