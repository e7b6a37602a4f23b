import { useEffect, useRef, useState } from "preact/hooks";

/** A number typed by the user, sent when it is committed (Enter or leaving the field). */
export function NumberField({
  id,
  label,
  value,
  min,
  max,
  step = 1,
  unit,
  integer = true,
  onCommit,
}: {
  id: string;
  label: string;
  value: number | null;
  min: number;
  max: number;
  step?: number;
  unit?: string;
  integer?: boolean;
  onCommit: (value: number) => void;
}) {
  const [draft, setDraft] = useState(value === null ? "" : String(value));
  const [problem, setProblem] = useState("");
  // Enter and leaving the field may both commit one typed value; it is sent once.
  const sent = useRef<number | null>(null);
  useEffect(() => {
    sent.current = null;
    setDraft(value === null ? "" : String(value));
  }, [value]);

  const commit = () => {
    const number = Number(draft.trim().replace(",", "."));
    if (draft.trim() === "" || !Number.isFinite(number)) return setProblem("Type a number.");
    const rounded = integer ? Math.round(number) : number;
    if (rounded < min || rounded > max) return setProblem(`Between ${min} and ${max}.`);
    setProblem("");
    if (rounded === value || rounded === sent.current) return;
    sent.current = rounded;
    onCommit(rounded);
  };

  return (
    <div class="setting">
      <label class="setting-label" for={id}>
        {label}
      </label>
      <div class="setting-control">
        <input
          id={id}
          class="number-input"
          type="number"
          inputMode={integer ? "numeric" : "decimal"}
          min={min}
          max={max}
          step={step}
          value={draft}
          aria-invalid={problem ? "true" : undefined}
          aria-describedby={problem ? `${id}-problem` : undefined}
          onInput={(event) => setDraft((event.target as HTMLInputElement).value)}
          onFocus={() => (sent.current = null)}
          onChange={commit}
          onKeyDown={(event) => event.key === "Enter" && commit()}
        />
        {unit ? <span class="setting-unit">{unit}</span> : null}
      </div>
      {problem ? (
        <span id={`${id}-problem`} class="setting-problem" role="alert">
          {problem}
        </span>
      ) : null}
    </div>
  );
}

export function SwitchField({ label, checked, onChange, detail }: { label: string; checked: boolean | null; onChange: (on: boolean) => void; detail?: string }) {
  return (
    <div class="setting">
      <button type="button" class={`switch${checked ? " switch--on" : ""}`} role="switch" aria-checked={!!checked} disabled={checked === null} onClick={() => onChange(!checked)}>
        <span class="switch-track" aria-hidden="true">
          <span class="switch-thumb" />
        </span>
        <span class="switch-label">{label}</span>
      </button>
      {detail ? <span class="setting-detail">{detail}</span> : null}
    </div>
  );
}

export function SelectField({
  id,
  label,
  value,
  options,
  onChange,
}: {
  id: string;
  label: string;
  value: number | null;
  options: { value: number; label: string }[];
  onChange: (value: number) => void;
}) {
  const known = options.some((option) => option.value === value);
  return (
    <div class="setting">
      <label class="setting-label" for={id}>
        {label}
      </label>
      <select id={id} class="select" value={value === null ? "" : String(value)} disabled={value === null} onChange={(event) => onChange(Number((event.target as HTMLSelectElement).value))}>
        {!known && value !== null ? <option value={String(value)}>Other ({value})</option> : null}
        {options.map((option) => (
          <option key={option.value} value={String(option.value)}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}

/** A labelled text field; `onValue` follows typing, `onCommit` fires when the field is left. */
export function TextField({
  label,
  value,
  onValue,
  onCommit,
  type = "text",
  wide,
  multiline,
  ...rest
}: {
  label: string;
  value: string;
  onValue?: (value: string) => void;
  onCommit?: (value: string) => void;
  type?: "text" | "url";
  wide?: boolean;
  multiline?: boolean;
  maxLength?: number;
  placeholder?: string;
  list?: string;
  spellcheck?: boolean;
}) {
  const props = {
    ...rest,
    value,
    onInput: (event: Event) => onValue?.((event.target as HTMLInputElement).value),
    onChange: (event: Event) => onCommit?.((event.target as HTMLInputElement).value),
  };
  return (
    <label class={`field${wide ? " field--wide" : ""}`}>
      <span>{label}</span>
      {multiline ? <textarea rows={2} {...props} /> : <input type={type} {...props} />}
    </label>
  );
}

/** A message beside the controls it is about; nothing when there is none. */
export function InlineMessage({ kind = "error", text }: { kind?: "error" | "warning" | "ok"; text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p class={`inline-message inline-message--${kind}`} role={kind === "error" ? "alert" : "status"}>
      {text}
    </p>
  );
}
