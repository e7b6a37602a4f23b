/** A thin bar for loading, conversion and download progress (0 to 1). */
export function ProgressBar({ value, label, tone }: { value: number; label: string; tone?: "error" | "done" }) {
  const clamped = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return (
    <div
      class={`progress${tone ? ` progress--${tone}` : ""}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(clamped * 100)}
    >
      <div class="progress-fill" style={{ width: `${clamped * 100}%` }} />
    </div>
  );
}
