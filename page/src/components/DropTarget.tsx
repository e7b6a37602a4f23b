import { useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import { useAction, useNotices } from "../services";

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;
const kindOf = (path: string) => {
  const lower = path.toLowerCase();
  if (lower.endsWith(".sm2") || lower.endsWith(".plvx")) return "sound";
  if (lower.endsWith(".scl")) return "tuning";
  return null;
};

/** Files dropped on the window: a sound (".sm2", ".plvx") loads, a ".scl" scale tunes. */
export function DropTarget() {
  const act = useAction();
  const notices = useNotices();
  const [paths, setPaths] = useState<string[] | null>(null);

  const hover = (list: string[]) => setPaths(Array.isArray(list) ? list.filter((path) => typeof path === "string") : []);
  useEvent("handleDragEnter", hover);
  useEvent("handleDragOver", hover);
  useEvent("handleDragLeave", () => setPaths(null));
  useEvent("handleDragDrop", async (list) => {
    setPaths(null);
    for (const path of Array.isArray(list) ? list : []) {
      const kind = kindOf(path);
      if (kind === "sound") await act.run(`open “${fileName(path)}”`, () => call("loadMappingFromPath", path));
      else if (kind === "tuning") await act.run(`load the scale “${fileName(path)}”`, () => call("sampler_loadTuning", path));
      else notices.info(`“${fileName(path)}” is neither a sound (.sm2, .plvx) nor a scale (.scl).`);
    }
  });

  if (!paths) return null;
  const usable = paths.filter(kindOf);
  return (
    <div class="drop-overlay" aria-live="polite">
      <div class="drop-card">
        {usable.length ? (
          <>
            <strong>Drop to open</strong>
            <span>{usable.map(fileName).join(", ")}</span>
          </>
        ) : (
          <strong>Sounds (.sm2, .plvx) and scales (.scl) can be dropped here</strong>
        )}
      </div>
    </div>
  );
}
