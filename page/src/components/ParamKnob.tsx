import { useEffect, useRef, useState } from "preact/hooks";
import { call } from "../bridge/call";
import type { DisplayValue } from "../bridge/types";
import { useParameters } from "../parameters";
import { useAction, useNotices } from "../services";
import { SwitchField } from "./Fields";
import { LockIcon } from "./icons";

export function displayText(display: DisplayValue | null | undefined): string {
  if (!display) return "…";
  return display.suffix ? `${display.value} ${display.suffix}` : display.value;
}

/** Stores the voice count where restarts and presets read it, after the page changed it. */
export async function rememberVoiceCount(): Promise<void> {
  const voices = await call("juce_getUserValue", "maxVoices");
  if (typeof voices === "number" && Number.isFinite(voices)) await call("juce_saveInConfig", "maxVoices", Math.round(voices));
}

async function afterPageChange(uid: string): Promise<void> {
  if (uid === "maxVoices") await rememberVoiceCount();
}

/** Sends a dragged value at most one call at a time, always ending on the latest value. */
class ValueSender {
  private latest: number | null = null;
  private running: Promise<void> | null = null;

  constructor(
    private uid: string,
    private onError: (error: unknown) => void,
  ) {}

  send(value01: number): void {
    this.latest = value01;
    if (!this.running) this.running = this.drain();
  }

  async flush(): Promise<void> {
    while (this.running) await this.running;
  }

  private async drain(): Promise<void> {
    try {
      while (this.latest !== null) {
        const value = this.latest;
        this.latest = null;
        await call("juce_updatePluginParameter", this.uid, value);
      }
    } catch (error) {
      this.latest = null;
      this.onError(error);
    } finally {
      this.running = null;
    }
  }
}

const sweepDegrees = 270;

function arcPath(from01: number, to01: number, radius: number): string {
  const a0 = ((-135 + sweepDegrees * Math.min(from01, to01)) * Math.PI) / 180;
  const a1 = ((-135 + sweepDegrees * Math.max(from01, to01)) * Math.PI) / 180;
  const x0 = 24 + radius * Math.sin(a0);
  const y0 = 24 - radius * Math.cos(a0);
  const x1 = 24 + radius * Math.sin(a1);
  const y1 = 24 - radius * Math.cos(a1);
  const large = a1 - a0 > Math.PI ? 1 : 0;
  return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${radius} ${radius} 0 ${large} 1 ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}

/**
 * One parameter as a knob: drag up and down (Shift for fine steps), the wheel or the arrow keys
 * step it, Home and End go to its ends, a double click goes to its default, and its value
 * text opens typed entry.
 */
export function ParamKnob({ uid, label, hint }: { uid: string; label: string; hint?: string }) {
  // A new voice count or MIDI channel stops the notes that sound, so a drag sends only where it ends.
  const onRelease = uid === "maxVoices" || uid === "midiChannel";
  const { byUid, setLocked } = useParameters();
  const notices = useNotices();
  const act = useAction();
  const view = byUid[uid];
  const [dragValue, setDragValue] = useState<number | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const sender = useRef<ValueSender | null>(null);
  const dragStart = useRef<{ y: number; value: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const labelId = `param-${uid}-label`;

  if (!sender.current) sender.current = new ValueSender(uid, (error) => notices.report(error, `change ${label}`));

  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  if (!view) {
    return (
      <div class="knob knob--missing" aria-label={`${label} is not available`}>
        <span class="knob-label">{label}</span>
      </div>
    );
  }

  const value = dragValue ?? view.value01;
  const bipolar = Math.abs(view.record.defaultVal01 - 0.5) < 0.01;
  const text = displayText(view.display);
  const angle = -135 + sweepDegrees * value;

  const gesture = (what: "start" | "end") =>
    call(what === "start" ? "juce_startPluginParameterGesture" : "juce_endPluginParameterGesture", uid).catch((error) =>
      notices.report(error, `change ${label}`),
    );

  const setTo = async (target01: number) => {
    await gesture("start");
    await act.run(`change ${label}`, async () => {
      await call("juce_updatePluginParameter", uid, target01);
      await afterPageChange(uid);
    });
    await gesture("end");
  };

  const step = (steps: number) =>
    act.run(`change ${label}`, async () => {
      await call("juce_incrementPluginParameter", uid, steps);
      await afterPageChange(uid);
    });

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
    (event.currentTarget as HTMLElement).focus();
    dragStart.current = { y: event.clientY, value: view.value01 };
    setDragValue(view.value01);
    gesture("start");
    event.preventDefault();
  };

  const onPointerMove = (event: PointerEvent) => {
    const start = dragStart.current;
    if (!start) return;
    const pixelsForRange = event.shiftKey ? 1200 : 200;
    const next = Math.min(1, Math.max(0, start.value + (start.y - event.clientY) / pixelsForRange));
    setDragValue(next);
    if (!onRelease) sender.current!.send(next);
  };

  const onPointerUp = async () => {
    if (!dragStart.current) return;
    dragStart.current = null;
    if (onRelease && dragValue !== null && Math.abs(dragValue - view.value01) > 1e-6) sender.current!.send(dragValue);
    await sender.current!.flush();
    setDragValue(null);
    await gesture("end");
    await act.run(`store ${label}`, () => afterPageChange(uid));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowUp: () => step(1),
      ArrowRight: () => step(1),
      ArrowDown: () => step(-1),
      ArrowLeft: () => step(-1),
      PageUp: () => step(10),
      PageDown: () => step(-10),
      Home: () => setTo(0),
      End: () => setTo(1),
      Enter: () => startEditing(),
    };
    const action = keys[event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    if (event.deltaY !== 0) step(event.deltaY < 0 ? 1 : -1);
  };

  const startEditing = () => {
    setDraft(view.display ? view.display.value : "");
    setEditing(true);
  };

  const commit = async () => {
    const typed = draft.trim();
    setEditing(false);
    if (!typed) return;
    await act.run(`set ${label} to "${typed}"`, async () => {
      const value01 = await call("juce_textToValue01", uid, typed);
      if (typeof value01 !== "number" || !Number.isFinite(value01)) throw new Error(`"${typed}" is not a value`);
      await call("juce_setDisplayValue", uid, typed);
      await afterPageChange(uid);
    });
  };

  const toggleLock = () =>
    act.run(`${view.record.locked ? "unlock" : "lock"} ${label}`, async () => {
      await call("juce_setPluginParameterLocked", uid, !view.record.locked);
      setLocked(uid, !view.record.locked);
    });

  return (
    <div class={`knob${view.record.locked ? " knob--locked" : ""}`} data-param={uid}>
      <span class="knob-label" id={labelId} title={hint ?? view.record.name}>
        {label}
      </span>
      <div
        class="knob-dial"
        role="slider"
        tabIndex={0}
        aria-labelledby={labelId}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(value * 100)}
        aria-valuetext={text}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onDblClick={() => setTo(view.record.defaultVal01)}
        onKeyDown={onKeyDown}
        onWheel={onWheel}
      >
        <svg viewBox="0 0 48 48" aria-hidden="true">
          <path class="knob-track" d={arcPath(0, 1, 19)} />
          <path class="knob-fill" d={arcPath(bipolar ? 0.5 : 0, value, 19)} />
          <circle class="knob-cap" cx="24" cy="24" r="13.5" />
          <line
            class="knob-pointer"
            x1="24"
            y1="24"
            x2={24 + 11 * Math.sin((angle * Math.PI) / 180)}
            y2={24 - 11 * Math.cos((angle * Math.PI) / 180)}
          />
        </svg>
      </div>
      <div class="knob-foot">
        {editing ? (
          <input
            ref={input}
            class="knob-input"
            aria-label={`Value for ${label}`}
            value={draft}
            onInput={(event) => setDraft((event.target as HTMLInputElement).value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") commit();
              if (event.key === "Escape") {
                event.stopPropagation();
                setEditing(false);
              }
            }}
            onBlur={() => setEditing(false)}
          />
        ) : (
          <button type="button" class="knob-value" aria-label={`Type a value for ${label}: ${text}`} onClick={startEditing}>
            {text}
          </button>
        )}
        <button
          type="button"
          class="lock-button"
          aria-pressed={view.record.locked}
          aria-label={`Lock ${label} against presets`}
          title={view.record.locked ? "Locked: presets leave it alone" : "Lock against presets"}
          onClick={toggleLock}
        >
          <LockIcon locked={view.record.locked} size={12} />
        </button>
      </div>
    </div>
  );
}

/** A parameter that is on or off, such as bypass. */
export function ParamSwitch({ uid, label }: { uid: string; label: string }) {
  const { byUid } = useParameters();
  const act = useAction();
  const view = byUid[uid];
  if (!view) return null;
  const on = view.value01 >= 0.5;
  const toggle = () =>
    act.run(`switch ${label} ${on ? "off" : "on"}`, async () => {
      await call("juce_startPluginParameterGesture", uid);
      try {
        await call("juce_updatePluginParameter", uid, on ? 0 : 1);
      } finally {
        await call("juce_endPluginParameterGesture", uid);
      }
    });
  return (
    <div data-param={uid}>
      <SwitchField label={label} checked={on} onChange={toggle} />
    </div>
  );
}
