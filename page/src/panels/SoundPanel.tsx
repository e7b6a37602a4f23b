import { useCallback, useEffect, useState } from "preact/hooks";
import { call, callSlow } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { ConversionEntry, Mapping, MappingDef } from "../bridge/types";
import { ConfirmDialog } from "../components/Dialog";
import { FolderIcon, OpenIcon, RefreshIcon, TrashIcon } from "../components/icons";
import { ProgressBar } from "../components/ProgressBar";
import { useAction, useNotices } from "../services";
import { checkSamplesFolder, SamplesFolderDialog } from "./SamplesFolderDialog";

/** The page's own job name, so it knows which "mappingUpdated" answers its choice. */
export const soundListJob = "page:sound-list";

export const samePath = (a?: string | null, b?: string | null) => !!a && !!b && (a === b || a.toLowerCase() === b.toLowerCase());

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

interface LoadingState {
  ids: Set<number>;
  loaded: Set<number>;
}

function soundIds(mapping: Mapping | null): LoadingState {
  const ids = new Set<number>();
  const loaded = new Set<number>();
  for (const layer of mapping?.layers ?? [])
    for (const group of layer.noteGroups ?? [])
      for (const point of group.soundPoints ?? []) {
        ids.add(point.soundID);
        if (point.loaded) loaded.add(point.soundID);
      }
  return { ids, loaded };
}

/**
 * Choosing a sound: the mappings of the samples folder, the recent list, opening a file,
 * the samples folder itself, rescans, deletions and older sets being converted.
 */
export function SoundPanel() {
  const act = useAction();
  const notices = useNotices();
  const [view, setView] = useState<"library" | "recent">("library");
  const [mappings, setMappings] = useState<MappingDef[] | null>(null);
  const [recent, setRecent] = useState<MappingDef[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const [requested, setRequested] = useState<string | null>(null);
  const [loading, setLoading] = useState<LoadingState>({ ids: new Set(), loaded: new Set() });
  const [conversions, setConversions] = useState<ConversionEntry[]>([]);
  const [deleting, setDeleting] = useState<MappingDef | null>(null);
  const [folderOpen, setFolderOpen] = useState(false);
  const [rescanning, setRescanning] = useState(false);

  const readActive = useCallback(async () => {
    const [path, state] = await Promise.all([call("sampler_getActiveMapping"), call("sampler_getActiveMappingState")]);
    setActive(path ?? null);
    setLoading(soundIds(state));
  }, []);

  const readRecent = useCallback(async () => setRecent((await call("sampler_getRecentMappings")) ?? []), []);

  useEffect(() => {
    act.get("list the sounds", () => call("sampler_getAvailableMappings")).then((list) => list && setMappings(list));
    act.run("read the loaded sound", readActive);
    act.run("read the recent sounds", readRecent);
    act.get("read the conversions", () => call("sampler_getConversions")).then((list) => list && setConversions(list));
  }, []);

  useEvent("availableMappingsUpdated", (list) => {
    if (Array.isArray(list)) setMappings(list);
    setConversions((current) => current.filter((entry) => entry.progress < 1));
  });

  useEvent("mappingUpdated", (jobName, path) => {
    setActive(path ?? null);
    if (jobName === soundListJob) setRequested(null);
    act.run("read the loaded sound", async () => setLoading(soundIds(await call("sampler_getActiveMappingState"))));
    act.run("read the recent sounds", readRecent);
  });

  useEvent("dataLoaded", (ids) => {
    setLoading((current) => {
      const loaded = new Set(current.loaded);
      for (const id of Array.isArray(ids) ? ids : []) if (current.ids.has(id)) loaded.add(id);
      return { ids: current.ids, loaded };
    });
  });

  useEvent("onMonolithConversionProgress", (progress) => {
    setConversions((current) => {
      const others = current.filter((entry) => entry.path !== progress.path);
      return [...others, { path: progress.path, name: progress.name, progress: progress.progress }];
    });
  });

  useEvent("onMappingPathUpdated", (path) => {
    if (folderOpen) return; // the dialog tells it itself
    act.run("check the samples folder", async () => {
      const check = await checkSamplesFolder(path);
      if (check) notices.info(check.text);
    });
  });

  const choose = (mapping: MappingDef) => {
    if (samePath(mapping.path, active)) return;
    setRequested(mapping.path);
    act.run(`load “${mapping.name}”`, () => call("sampler_loadMapping", soundListJob, mapping.path)).then((ok) => {
      if (!ok) setRequested(null);
    });
  };

  const openRecent = (mapping: MappingDef) =>
    act.run(`open “${mapping.name}”`, () => call("loadMappingFromPath", mapping.path));

  const rescan = async () => {
    setRescanning(true);
    const list = await act.get("rescan the samples folder", () => callSlow("sampler_getAvailableMappings", true));
    if (list) setMappings(list);
    setRescanning(false);
  };

  const confirmDelete = async () => {
    const mapping = deleting!;
    setDeleting(null);
    await act.run(`delete “${mapping.name}”`, () => call("sampler_deleteMappingFile", mapping.path));
  };

  const progress = loading.ids.size ? loading.loaded.size / loading.ids.size : 1;

  const row = (mapping: MappingDef, recentRow: boolean) => {
    const isActive = samePath(mapping.path, active);
    const isRequested = samePath(mapping.path, requested);
    const unavailable = mapping.available === false;
    return (
      <li key={mapping.path} class={`sound-row${isActive ? " sound-row--active" : ""}`} data-path={mapping.path}>
        <button
          type="button"
          class="sound-choose"
          aria-current={isActive ? "true" : undefined}
          aria-label={`${mapping.name}${isActive ? " (playing)" : ""}`}
          title={mapping.path}
          disabled={unavailable}
          onClick={() => (recentRow ? openRecent(mapping) : choose(mapping))}
        >
          <span class="sound-dot" aria-hidden="true" />
          <span class="sound-name">{mapping.name || fileName(mapping.path)}</span>
          {isRequested && !isActive ? <span class="sound-status">Loading…</span> : null}
          {isActive && progress < 1 ? <span class="sound-status">{Math.round(progress * 100)}%</span> : null}
        </button>
        {!recentRow ? (
          <button type="button" class="icon-button row-action" aria-label={`Delete ${mapping.name}`} title="Delete" onClick={() => setDeleting(mapping)}>
            <TrashIcon size={14} />
          </button>
        ) : null}
        {isActive && progress < 1 ? <ProgressBar value={progress} label={`Loading ${mapping.name}`} /> : null}
      </li>
    );
  };

  return (
    <section class="card sound-panel" aria-labelledby="sound-title">
      <header class="card-header">
        <h2 id="sound-title">Sound</h2>
        <div class="segmented" role="tablist" aria-label="Sound list">
          <button type="button" role="tab" aria-selected={view === "library"} onClick={() => setView("library")}>
            Library
          </button>
          <button type="button" role="tab" aria-selected={view === "recent"} onClick={() => setView("recent")}>
            Recent
          </button>
        </div>
      </header>
      <ul class="sound-list" aria-label={view === "library" ? "Sounds in the samples folder" : "Recently opened sounds"}>
        {conversions.map((entry) => (
          <li key={entry.path} class="sound-row sound-row--converting" data-conversion={entry.path}>
            <span class="sound-name">Converting {entry.name || fileName(entry.path)}</span>
            <ProgressBar value={entry.progress} label={`Converting ${entry.name}`} />
          </li>
        ))}
        {view === "library" ? (
          mappings === null ? (
            <li class="sound-empty">Looking through the samples folder…</li>
          ) : mappings.length === 0 ? (
            <li class="sound-empty">No sounds in the samples folder yet. Open a file, choose another folder or download one.</li>
          ) : (
            mappings.map((mapping) => row(mapping, false))
          )
        ) : recent.length === 0 ? (
          <li class="sound-empty">Sounds you open appear here.</li>
        ) : (
          recent.map((mapping) => row(mapping, true))
        )}
      </ul>
      <footer class="card-footer">
        <button type="button" class="button button--small" onClick={() => act.run("open a sound file", () => call("loadMapping"))}>
          <OpenIcon size={14} /> Open…
        </button>
        {view === "library" ? (
          <>
            <button type="button" class="button button--small" onClick={() => setFolderOpen(true)}>
              <FolderIcon size={14} /> Folder…
            </button>
            <button
              type="button"
              class="button button--small button--icon"
              onClick={rescan}
              disabled={rescanning}
              aria-label={rescanning ? "Scanning the samples folder" : "Rescan the samples folder"}
              title="Rescan the samples folder"
            >
              <RefreshIcon size={14} />
            </button>
          </>
        ) : (
          <button
            type="button"
            class="button button--small"
            disabled={recent.length === 0}
            onClick={() => act.run("clear the recent sounds", async () => { await call("sampler_clearRecentMappings"); await readRecent(); })}
          >
            Clear list
          </button>
        )}
      </footer>
      {deleting ? (
        <ConfirmDialog
          title="Delete this sound?"
          message={
            <>
              “{deleting.name}” will be removed from the samples folder: its mapping file <code>{fileName(deleting.path)}</code> and a sample file of the same name beside it. This cannot be undone.
            </>
          }
          confirmLabel="Delete"
          onConfirm={confirmDelete}
          onCancel={() => setDeleting(null)}
        />
      ) : null}
      {folderOpen ? <SamplesFolderDialog onClose={() => setFolderOpen(false)} /> : null}
    </section>
  );
}
