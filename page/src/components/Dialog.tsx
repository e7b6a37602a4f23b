import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { useEscape } from "../services";

/** A modal card over the page; Escape or the close button dismisses it. */
export function Dialog({
  title,
  onClose,
  children,
  wide,
}: {
  title: string;
  onClose: () => void;
  children: ComponentChildren;
  wide?: boolean;
}) {
  const card = useRef<HTMLDivElement>(null);
  useEscape(true, onClose);
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first = card.current?.querySelector<HTMLElement>("input, select, textarea, button:not(.dialog-close)");
    (first ?? card.current)?.focus();
    return () => previous?.focus?.();
  }, []);
  // Tab stays within the dialog while it is open.
  const keepFocus = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.defaultPrevented || !card.current) return;
    const focusable = [...card.current.querySelectorAll<HTMLElement>("button, input, select, textarea, [tabindex='0']")].filter(
      (element) => !(element as HTMLButtonElement).disabled && element.offsetParent !== null,
    );
    if (!focusable.length) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <div class="dialog-backdrop" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      <div class={`dialog${wide ? " dialog--wide" : ""}`} role="dialog" aria-modal="true" aria-label={title} ref={card} tabIndex={-1} onKeyDown={keepFocus}>
        <header class="dialog-header">
          <h2>{title}</h2>
          <button type="button" class="icon-button dialog-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        <div class="dialog-body">{children}</div>
      </div>
    </div>
  );
}

/** Cancel and the dialog's own action; inside a form the action submits it. */
export function DialogActions({ onCancel, label, onConfirm, danger }: { onCancel: () => void; label: string; onConfirm?: () => void; danger?: boolean }) {
  return (
    <div class="dialog-actions">
      <button type="button" class="button" onClick={onCancel}>
        Cancel
      </button>
      <button type={onConfirm ? "button" : "submit"} class={`button ${danger ? "button--danger" : "button--primary"}`} onClick={onConfirm}>
        {label}
      </button>
    </div>
  );
}

/** Asks before something that cannot be undone. */
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
}: {
  title: string;
  message: ComponentChildren;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <Dialog title={title} onClose={onCancel}>
      <p class="dialog-message">{message}</p>
      <DialogActions onCancel={onCancel} label={confirmLabel} onConfirm={onConfirm} danger />
    </Dialog>
  );
}
