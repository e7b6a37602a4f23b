import { callRaw, isBound } from "./bridge/call";
import { onEvent } from "./bridge/events";
import type { EscapeStack, Notices } from "./services";

const controlSelector = "input, select, textarea, button, a[href], [tabindex], [contenteditable]";
const textEntrySelector = "input, select, textarea, [contenteditable]";

const isControl = (target: EventTarget | null) =>
  target instanceof Element && target !== document.body && target.matches(controlSelector);

/**
 * The view passes keys to the page only while the page asks for them; it asks while one of its
 * controls has focus, so every control works from the keyboard and otherwise keys stay with the
 * window. Escape reaches the page either way and closes the innermost dialog.
 */
export function installKeyHandling(escape: EscapeStack, notices: Notices): void {
  let enabled = false;
  const setEnabled = (on: boolean) => {
    if (on === enabled || !isBound("juce_enableKeyEvents")) return;
    enabled = on;
    callRaw("juce_enableKeyEvents", on).catch((error) => notices.report(error, "switch the keyboard to the page"));
  };

  document.addEventListener("focusin", (event) => setEnabled(isControl(event.target)));
  document.addEventListener("focusout", (event) => {
    if (!isControl(event.relatedTarget)) setEnabled(false);
  });
  document.addEventListener("pointerdown", (event) => {
    if (!isControl(event.target) && !(event.target instanceof Element && event.target.closest(controlSelector))) setEnabled(false);
  });

  let lastEscape = 0;
  const onEscape = () => {
    const now = performance.now();
    if (now - lastEscape < 80) return;
    lastEscape = now;
    if (!escape.press()) (document.activeElement as HTMLElement | null)?.blur?.();
  };
  onEvent("onEscapeKeyDown", onEscape);

  const forward = (name: "juce_onKeyDown" | "juce_onKeyUp") => (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      if (name === "juce_onKeyDown" && !event.defaultPrevented) onEscape();
      return;
    }
    if (event.defaultPrevented || (event.target instanceof Element && event.target.matches(textEntrySelector))) return;
    if (isBound(name)) callRaw(name, event.key).then(() => notices.recovered(name), (error) => notices.reportRepeated(name, error, "pass a key on"));
  };
  window.addEventListener("keydown", forward("juce_onKeyDown"));
  window.addEventListener("keyup", forward("juce_onKeyUp"));
}
