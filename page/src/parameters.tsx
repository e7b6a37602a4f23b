import { createContext } from "preact";
import { useCallback, useContext, useEffect, useState } from "preact/hooks";
import { call } from "./bridge/call";
import { useEvent } from "./bridge/events";
import type { DisplayValue, ParamRecord } from "./bridge/types";
import { useNotices } from "./services";

export interface ParamView {
  record: ParamRecord;
  value01: number;
  display: DisplayValue | null;
}

export interface Parameters {
  byUid: Record<string, ParamView>;
  loaded: boolean;
  /** The first read has finished, whether it worked or not. */
  settled: boolean;
  /** Reads the records again (locks and configs have no event of their own). */
  reload: () => Promise<void>;
  setLocked: (uid: string, locked: boolean) => void;
}

export const ParametersContext = createContext<Parameters | null>(null);

export function useParameters(): Parameters {
  const parameters = useContext(ParametersContext);
  if (!parameters) throw new Error("parameters are missing");
  return parameters;
}

/** The instrument's parameters as the bridge reports them, kept current by its events. */
export function useParameterState(): Parameters {
  const notices = useNotices();
  const [byUid, setByUid] = useState<Record<string, ParamView>>({});
  const [loaded, setLoaded] = useState(false);
  const [settled, setSettled] = useState(false);

  const refreshDisplay = useCallback(
    async (uid: string) => {
      try {
        const display = await call("juce_getDisplayValue", uid);
        setByUid((current) => (current[uid] ? { ...current, [uid]: { ...current[uid], display } } : current));
      } catch (error) {
        notices.report(error, "read the text of a parameter");
      }
    },
    [notices],
  );

  const reload = useCallback(async () => {
    try {
      const records = await call("juce_getPluginParameters");
      const next: Record<string, ParamView> = {};
      for (const record of records ?? []) next[record.uid] = { record, value01: record.value01, display: null };
      setByUid((current) => {
        for (const uid of Object.keys(next)) next[uid].display = current[uid]?.display ?? null;
        return next;
      });
      setLoaded(true);
      await Promise.all(Object.keys(next).map(refreshDisplay));
    } catch (error) {
      notices.report(error, "read the parameters");
    } finally {
      setSettled(true);
    }
  }, [notices, refreshDisplay]);

  useEffect(() => {
    reload();
  }, [reload]);

  useEvent("updateParameterState", (uid, value01) => {
    setByUid((current) => (current[uid] ? { ...current, [uid]: { ...current[uid], value01 } } : current));
    refreshDisplay(uid);
  });

  useEvent("onParameterConfigChanged", (record) => {
    setByUid((current) => ({
      ...current,
      [record.uid]: { record, value01: record.value01, display: current[record.uid]?.display ?? null },
    }));
    refreshDisplay(record.uid);
  });

  useEvent("presetChanged", () => {
    reload();
  });

  const setLocked = useCallback((uid: string, locked: boolean) => {
    setByUid((current) =>
      current[uid] ? { ...current, [uid]: { ...current[uid], record: { ...current[uid].record, locked } } } : current,
    );
  }, []);

  return { byUid, loaded, settled, reload, setLocked };
}
