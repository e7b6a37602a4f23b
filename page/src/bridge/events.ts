import { useEffect, useRef } from "preact/hooks";
import type {
  ConversionProgress,
  DownloadProgress,
  HeldNote,
  MappingDef,
  NoteState,
  ParamRecord,
  SegmentCurve,
} from "./types";

/** Every global function under window.ui that the instrument calls, with its arguments. */
export interface PageEvents {
  updateParameterState: [uid: string, value01: number];
  onParameterConfigChanged: [record: ParamRecord];
  presetChanged: [];
  reloadPresets: [];
  availableMappingsUpdated: [mappings: MappingDef[]];
  mappingUpdated: [jobName: string, path?: string];
  dataLoaded: [soundIds: number[]];
  onMappingPathUpdated: [path: string];
  onMonolithConversionProgress: [progress: ConversionProgress];
  onTuningLoaded: [];
  velocityCurveUpdated: [curve: SegmentCurve];
  noteOn: [note: number, state: NoteState];
  noteOff: [note: number, state: NoteState];
  notesChanged: [held: HeldNote[]];
  downloadProgressUpdated: [progress: DownloadProgress];
  juceFileOpened: [paths: string[]];
  processorValueUpdated: [key: string, value: unknown];
  configValueUpdated: [key: string, value: unknown];
  onSignal: [name: string, payload?: unknown];
  modMatrixUpdated: [connections: unknown];
  onRecentVoiceUpdated: [voice: number];
  onDevicesChanged: [];
  handleDragEnter: [paths: string[]];
  handleDragOver: [paths: string[]];
  handleDragLeave: [];
  handleDragDrop: [paths: string[]];
  onEscapeKeyDown: [];
  onEscapeKeyUp: [];
}

export type EventName = keyof PageEvents;
type Handler<K extends EventName> = (...args: PageEvents[K]) => void;

const eventNames: EventName[] = [
  "updateParameterState",
  "onParameterConfigChanged",
  "presetChanged",
  "reloadPresets",
  "availableMappingsUpdated",
  "mappingUpdated",
  "dataLoaded",
  "onMappingPathUpdated",
  "onMonolithConversionProgress",
  "onTuningLoaded",
  "velocityCurveUpdated",
  "noteOn",
  "noteOff",
  "notesChanged",
  "downloadProgressUpdated",
  "juceFileOpened",
  "processorValueUpdated",
  "configValueUpdated",
  "onSignal",
  "modMatrixUpdated",
  "onRecentVoiceUpdated",
  "onDevicesChanged",
  "handleDragEnter",
  "handleDragOver",
  "handleDragLeave",
  "handleDragDrop",
  "onEscapeKeyDown",
  "onEscapeKeyUp",
];

const handlers = new Map<EventName, Set<(...args: unknown[]) => void>>();

export function onEvent<K extends EventName>(name: K, handler: Handler<K>): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  const entry = handler as (...args: unknown[]) => void;
  set.add(entry);
  return () => set!.delete(entry);
}

/** Delivers an event as the instrument would; the page's own code never needs it. */
export function dispatchEvent(name: EventName, args: unknown[]): void {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(...args);
    } catch (error) {
      reportHandlerFailure(name, error);
    }
  }
}

let reportHandlerFailure: (name: string, error: unknown) => void = (name, error) =>
  console.error(`window.ui.${name}`, error);

export function setHandlerFailureReporter(report: (name: string, error: unknown) => void): void {
  reportHandlerFailure = report;
}

/** Defines window.ui.<event> for every event, then the real evaluate. */
export function installEventHandlers(ui: Record<string, unknown>, onScriptFailure: (error: unknown) => void): void {
  for (const name of eventNames) ui[name] = (...args: unknown[]) => dispatchEvent(name, args);
  ui.evaluate = (script: string) => {
    try {
      // Indirect, so the call text runs in global scope like a script.
      (0, eval)(script);
    } catch (error) {
      onScriptFailure(error);
    }
  };
}

/** Subscribes a component to an event for as long as it is mounted; the latest handler runs. */
export function useEvent<K extends EventName>(name: K, handler: Handler<K>): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => onEvent(name, ((...args: PageEvents[K]) => latest.current(...args)) as Handler<K>), [name]);
}
