import { render } from "preact";
import "./styles.css";
import { App } from "./App";
import { call, callRaw, isBound } from "./bridge/call";
import { installEventHandlers, setHandlerFailureReporter } from "./bridge/events";
import type { WindowSize } from "./bridge/types";
import { installKeyHandling } from "./keys";
import { EscapeStack, FileRequests, Notices, type Services } from "./services";

declare global {
  interface Window {
    ui: Record<string, unknown>;
  }
}

const baseFontPx = 14;

/** Sizes everything from the window's size against the size the layout was drawn for. */
class Scaler {
  private design: WindowSize = { width: 800, height: 646 };

  constructor() {
    window.addEventListener("resize", () => this.apply());
    this.apply();
  }

  setDesign(design: WindowSize): void {
    this.design = design;
    this.apply();
  }

  private apply(): void {
    const scale = Math.min(window.innerWidth / this.design.width, window.innerHeight / this.design.height);
    const px = Math.min(20, Math.max(9.5, baseFontPx * scale));
    const root = document.documentElement;
    root.style.fontSize = `${px.toFixed(2)}px`;
    root.classList.toggle("is-compact", window.innerWidth < 640 || window.innerHeight < 500);
    root.classList.toggle("is-short", window.innerHeight < 360);
  }
}

function start(): void {
  const ui = (window.ui = window.ui ?? {});
  const services: Services = { notices: new Notices(), files: new FileRequests(), escape: new EscapeStack() };
  const { notices } = services;

  installEventHandlers(ui, (error) => notices.log(`an event from the instrument failed: ${String(error)}`));
  setHandlerFailureReporter((name, error) => notices.report(error, `show the instrument's news (${name})`));
  window.addEventListener("error", (event) => notices.log(`page error: ${event.message} (${event.filename}:${event.lineno})`));
  window.addEventListener("unhandledrejection", (event) => notices.log(`page error: ${String(event.reason)}`));
  installKeyHandling(services.escape, notices);

  let ready = false;
  // An editor that takes a page loaded in the background asks whether it is ready.
  ui.onUIOpened = () => {
    if (ready) callRaw("juce_setUILoaded", false).catch((error) => notices.report(error, "show the page"));
  };

  const scaler = new Scaler();
  call("juce_getDefaultWindowSize").then(
    (size) => size && size.width > 0 && size.height > 0 && scaler.setDesign(size),
    (error) => notices.log(`default window size unknown, drawing for 800 x 646: ${String(error)}`),
  );

  const onReady = () => {
    ready = true;
    // The spare view in the background has no editor yet, so nothing to tell.
    if (isBound("juce_setUILoaded")) callRaw("juce_setUILoaded", true).catch((error) => notices.report(error, "show the page"));
  };
  render(<App services={services} onReady={onReady} />, document.getElementById("app")!);
}

start();
