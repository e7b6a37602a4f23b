import { createContext } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import { call } from "./bridge/call";
import { onEvent } from "./bridge/events";

export interface Notice {
  id: number;
  kind: "error" | "info";
  text: string;
}

/** Messages for the user, and the same errors on the instrument's debug line. */
export class Notices {
  private next = 1;
  private failing = new Set<string>();
  private listeners = new Set<(notices: Notice[]) => void>();
  notices: Notice[] = [];

  subscribe(listener: (notices: Notice[]) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  info(text: string): void {
    this.push("info", text);
  }

  /** Shows "Could not <doing>: <why>" and writes it to the instrument's log. */
  report(error: unknown, doing: string): void {
    const why = error instanceof Error ? error.message : String(error);
    const text = `Could not ${doing}: ${why}.`.replace(/\.\.$/, ".");
    this.push("error", text);
    this.log(text);
  }

  /** For a call repeated on a timer: shows its error once until the call works again. */
  reportRepeated(key: string, error: unknown, doing: string): void {
    if (this.failing.has(key)) return;
    this.failing.add(key);
    this.report(error, doing);
  }

  recovered(key: string): void {
    this.failing.delete(key);
  }

  log(text: string): void {
    call("juce_Log", `page: ${text}`).catch((error) => console.error("page log failed", error, text));
  }

  dismiss(id: number): void {
    this.notices = this.notices.filter((notice) => notice.id !== id);
    this.emit();
  }

  private push(kind: Notice["kind"], text: string): void {
    const notice = { id: this.next++, kind, text };
    this.notices = [...this.notices.slice(-3), notice];
    this.emit();
    window.setTimeout(() => this.dismiss(notice.id), kind === "error" ? 9000 : 4000);
  }

  private emit(): void {
    for (const listener of this.listeners) listener(this.notices);
  }
}

/** The native file chooser: one request at a time, answered by "window.ui.juceFileOpened". */
export class FileRequests {
  private pending: ((paths: string[]) => void) | null = null;

  constructor() {
    onEvent("juceFileOpened", (paths) => {
      const resolve = this.pending;
      this.pending = null;
      if (resolve && Array.isArray(paths)) resolve(paths.filter((path) => typeof path === "string"));
    });
  }

  /** Resolves with the chosen paths; a cancelled chooser never resolves. */
  async choose(pattern: string): Promise<string[]> {
    const chosen = new Promise<string[]>((resolve) => (this.pending = resolve));
    await call("juce_requestFileChooser", pattern);
    return chosen;
  }
}

/** Escape closes the innermost open dialog or panel first. */
export class EscapeStack {
  private entries: (() => void)[] = [];

  push(handler: () => void): () => void {
    this.entries.push(handler);
    return () => {
      this.entries = this.entries.filter((entry) => entry !== handler);
    };
  }

  /** Returns whether something took the key. */
  press(): boolean {
    const top = this.entries[this.entries.length - 1];
    if (!top) return false;
    top();
    return true;
  }
}

export interface Services {
  notices: Notices;
  files: FileRequests;
  escape: EscapeStack;
}

export const ServicesContext = createContext<Services | null>(null);

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error("services are missing");
  return services;
}

export function useNotices(): Notices {
  return useServices().notices;
}

export function useNoticeList(notices: Notices): Notice[] {
  const [list, setList] = useState(notices.notices);
  useEffect(() => notices.subscribe(setList), [notices]);
  return list;
}

/** While active, Escape runs the handler (innermost first). */
export function useEscape(active: boolean, handler: () => void): void {
  const { escape } = useServices();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => (active ? escape.push(() => latest.current()) : undefined), [active, escape]);
}

/** Runs page calls, showing any error in plain words. */
export function useAction() {
  const notices = useNotices();
  return {
    /** Whether the action worked. */
    async run(doing: string, action: () => Promise<unknown>): Promise<boolean> {
      try {
        await action();
        return true;
      } catch (error) {
        notices.report(error, doing);
        return false;
      }
    },
    /** The action's value, or undefined when it failed. */
    async get<T>(doing: string, action: () => Promise<T>): Promise<T | undefined> {
      try {
        return await action();
      } catch (error) {
        notices.report(error, doing);
        return undefined;
      }
    },
  };
}
