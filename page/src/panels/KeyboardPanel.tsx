import { useState } from "preact/hooks";
import { useEvent } from "../bridge/events";
import type { NoteState } from "../bridge/types";

const lowestNote = 21; // A0
const highestNote = 108; // C8
const blackInOctave = new Set([1, 3, 6, 8, 10]);
const names = ["C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"];

export function noteName(note: number): string {
  return `${names[note % 12]}${Math.floor(note / 12) - 1}`;
}

const isBlack = (note: number) => blackInOctave.has(note % 12);

interface KeyShape {
  note: number;
  black: boolean;
  x: number;
}

const whiteWidth = 10;
const blackWidth = 6.2;
const keys: KeyShape[] = [];
{
  let whiteIndex = 0;
  for (let note = lowestNote; note <= highestNote; ++note) {
    if (isBlack(note)) keys.push({ note, black: true, x: whiteIndex * whiteWidth - blackWidth / 2 });
    else keys.push({ note, black: false, x: whiteIndex++ * whiteWidth });
  }
}
const totalWidth = keys.filter((key) => !key.black).length * whiteWidth;

const velocityText = (value: number) => (Number.isFinite(value) ? value.toFixed(2) : "–");

/**
 * The notes the instrument receives: keys down in the accent colour, notes held by the pedal
 * in a lighter shade, each as strong as its velocity after both curves.
 */
export function KeyboardPanel() {
  const [held, setHeld] = useState<Map<number, NoteState>>(new Map());
  const [last, setLast] = useState<{ note: number; state: NoteState } | null>(null);

  useEvent("noteOn", (note, state) => {
    setHeld((current) => new Map(current).set(note, state));
    setLast({ note, state });
  });
  useEvent("noteOff", (note) => {
    setHeld((current) => {
      const next = new Map(current);
      next.delete(note);
      return next;
    });
  });
  useEvent("notesChanged", (list) => {
    const next = new Map<number, NoteState>();
    for (const entry of Array.isArray(list) ? list : []) if (entry.state.pressedState !== 0) next.set(entry.note, entry.state);
    setHeld(next);
  });

  const heldText = [...held.entries()]
    .sort(([a], [b]) => a - b)
    .map(([note, state]) => `${noteName(note)}${state.pressedState === 1 ? " (pedal)" : ""}`)
    .join(", ");

  const drawKey = (key: KeyShape) => {
    const state = held.get(key.note);
    const strength = state ? 0.35 + 0.65 * Math.min(1, Math.max(0, state.velocity)) : 0;
    const className = [
      "key",
      key.black ? "key--black" : "key--white",
      state?.pressedState === 2 ? "key--down" : "",
      state?.pressedState === 1 ? "key--pedal" : "",
    ].join(" ");
    return (
      <g key={key.note} class={className} data-note={key.note} data-state={state?.pressedState ?? 0}>
        <rect
          x={key.x}
          y={0}
          width={key.black ? blackWidth : whiteWidth}
          height={key.black ? 38 : 60}
          rx={key.black ? 0.8 : 1.2}
        />
        {state ? (
          <rect
            class="key-glow"
            x={key.x + 0.6}
            y={key.black ? 0 : 0}
            width={(key.black ? blackWidth : whiteWidth) - 1.2}
            height={key.black ? 37 : 59}
            rx={key.black ? 0.6 : 1}
            style={{ opacity: strength }}
          />
        ) : null}
        {key.note === 60 ? <circle class="key-middle-c" cx={key.x + whiteWidth / 2} cy={54} r={1.2} /> : null}
      </g>
    );
  };

  return (
    <section class="keyboard-panel" aria-label="Keyboard">
      <div class="keyboard-readout">
        {last ? (
          <span>
            <strong>{noteName(last.note)}</strong> velocity {velocityText(last.state.initialVelocity)} → curve{" "}
            {velocityText(last.state.preSamplerVelocity)} → sound {velocityText(last.state.velocity)}
          </span>
        ) : (
          <span class="muted">Play your MIDI keyboard: notes light up here.</span>
        )}
      </div>
      <svg
        class="keyboard"
        viewBox={`0 0 ${totalWidth} 60`}
        preserveAspectRatio="none"
        role="img"
        aria-label={heldText ? `Keyboard, held: ${heldText}` : "Keyboard, no notes held"}
      >
        {keys.filter((key) => !key.black).map(drawKey)}
        {keys.filter((key) => key.black).map(drawKey)}
      </svg>
    </section>
  );
}
