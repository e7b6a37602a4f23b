import { useEffect, useState } from "preact/hooks";
import { call, callSlow } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { DownloadProgress } from "../bridge/types";
import { ConfirmDialog, Dialog, DialogActions } from "../components/Dialog";
import { InlineMessage, TextField } from "../components/Fields";
import { ProgressBar } from "../components/ProgressBar";
import { useAction } from "../services";

export const downloadStatus: Record<number, string> = {
  0: "Waiting",
  1: "Downloading",
  2: "Unpacking",
  3: "Done",
  4: "Cancelled",
  5: "Failed",
  6: "Retrying",
  7: "Not enough free space",
  8: "Paused",
  9: "Checking",
};

const active = new Set([0, 1, 2, 6, 9]);
const retryable = new Set([4, 5, 7]);

function megabytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 MB";
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(2)} GB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

const joinPath = (folder: string, relative: string) => `${folder.replace(/[\\/]+$/, "")}/${relative}`;

/** Checks the typed address: only http and https downloads. */
export function checkAddress(text: string): string | null {
  try {
    const url = new URL(text);
    if (url.protocol !== "http:" && url.protocol !== "https:") return "The address must begin with http:// or https://.";
    if (!url.hostname) return "The address has no host.";
    return null;
  } catch {
    return "That is not a web address.";
  }
}

/** Checks the file name within the samples folder: no way out of it. */
export function checkTarget(relative: string): string | null {
  if (!relative) return "Give the file a name.";
  if (/^[\\/~]/.test(relative) || /^[A-Za-z]:/.test(relative)) return "Give a name inside the samples folder, not a full path.";
  if (relative.split(/[\\/]/).some((part) => part === ".." || part === "." || part === "")) return "The name cannot hold empty, “.” or “..” parts.";
  return null;
}

function suggestedName(address: string): string {
  try {
    const last = new URL(address).pathname.split("/").filter(Boolean).pop();
    return last ? decodeURIComponent(last) : "";
  } catch {
    return "";
  }
}

/** Downloads of sound data into the samples folder, with their progress. */
export function DownloadsPanel() {
  const act = useAction();
  const [downloads, setDownloads] = useState<DownloadProgress[]>([]);
  const [folder, setFolder] = useState("");
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const [target, setTarget] = useState("");
  const [targetTouched, setTargetTouched] = useState(false);
  const [problem, setProblem] = useState("");
  const [retrying, setRetrying] = useState<DownloadProgress | null>(null);
  const [clearing, setClearing] = useState(false);

  const read = async () => setDownloads((await call("sampler_getDownloads")) ?? []);

  useEffect(() => {
    act.run("list the downloads", read);
    act.get("read the samples folder", () => call("sampler_getMappingsPath")).then((path) => path && setFolder(path));
  }, []);

  useEvent("downloadProgressUpdated", (progress) => {
    setDownloads((current) => {
      const index = current.findIndex((entry) => entry.id === progress.id);
      if (index < 0) return [...current, progress];
      const next = [...current];
      next[index] = progress;
      return next;
    });
  });
  useEvent("onMappingPathUpdated", (path) => setFolder(path));

  const onAddress = (text: string) => {
    setAddress(text);
    if (!targetTouched) setTarget(suggestedName(text.trim()));
  };

  const queue = async (event: Event) => {
    event.preventDefault();
    const url = address.trim();
    const relative = target.trim();
    const problemText = (!name.trim() && "Give the download a name.") || checkAddress(url) || checkTarget(relative) || (!folder && "The samples folder is not known yet.");
    if (problemText) return setProblem(problemText);
    setProblem("");
    const ok = await act.run(`queue “${name.trim()}”`, async () => {
      await call("sampler_queueDownload", name.trim(), url, joinPath(folder, relative));
    });
    if (ok) {
      setName("");
      setAddress("");
      setTarget("");
      setTargetTouched(false);
    }
  };

  const run = (doing: string, action: () => Promise<unknown>) => act.run(doing, action);

  return (
    <section class="panel downloads-panel" aria-labelledby="downloads-title">
      <header class="panel-header">
        <h2 id="downloads-title">Downloads</h2>
        <p class="muted">Sound sets are saved and unpacked in the samples folder{folder ? `, ${folder}` : ""}.</p>
      </header>
      <form class="form download-form" onSubmit={queue}>
        <TextField label="Name" value={name} maxLength={120} onValue={setName} />
        <TextField label="Address" type="url" wide value={address} placeholder="https://" spellcheck={false} onValue={onAddress} />
        <TextField
          label="Save as"
          value={target}
          spellcheck={false}
          onValue={(value) => {
            setTarget(value);
            setTargetTouched(true);
          }}
        />
        <button type="submit" class="button button--primary">
          Download
        </button>
        <InlineMessage text={problem} />
      </form>
      <ul class="download-list" aria-label="Downloads">
        {downloads.length === 0 ? <li class="sound-empty">No downloads yet.</li> : null}
        {downloads.map((download) => {
          const status = downloadStatus[download.status] ?? `Status ${download.status}`;
          const failed = download.status === 5 || download.status === 7 || download.progress < 0;
          return (
            <li key={download.id} class="download-row" data-id={download.id} data-status={download.status}>
              <div class="download-head">
                <strong class="download-name">{download.name}</strong>
                <span class={`download-status${failed ? " download-status--error" : ""}`}>{status}</span>
              </div>
              <ProgressBar
                value={download.status === 3 ? 1 : Math.max(0, download.progress)}
                label={`${download.name}: ${status}`}
                tone={failed ? "error" : download.status === 3 ? "done" : undefined}
              />
              <div class="download-foot">
                <span class="muted small" title={download.targetFile}>
                  {download.totalBytes > 0 ? `${megabytes(download.bytesDownloaded)} of ${megabytes(download.totalBytes)}` : megabytes(download.bytesDownloaded)} · {download.targetFile}
                </span>
                <span class="button-row">
                  {download.status === 1 ? (
                    <button type="button" class="button button--small" onClick={() => run("pause the download", () => call("sampler_pauseDownload", download.id))}>
                      Pause
                    </button>
                  ) : null}
                  {download.status === 8 ? (
                    <button type="button" class="button button--small" onClick={() => run("resume the download", () => call("sampler_resumeDownload", download.id))}>
                      Resume
                    </button>
                  ) : null}
                  {retryable.has(download.status) ? (
                    <button type="button" class="button button--small" onClick={() => setRetrying(download)}>
                      Retry…
                    </button>
                  ) : null}
                  {active.has(download.status) || download.status === 8 ? (
                    <button type="button" class="button button--small button--danger-text" onClick={() => run("cancel the download", () => call("sampler_cancelDownload", download.id))}>
                      Cancel
                    </button>
                  ) : null}
                </span>
              </div>
            </li>
          );
        })}
      </ul>
      <div class="button-row">
        <button type="button" class="button button--small" disabled={downloads.length === 0} onClick={() => setClearing(true)}>
          Clear list
        </button>
      </div>
      {retrying ? <RetryDialog download={retrying} onClose={() => setRetrying(null)} /> : null}
      {clearing ? (
        <ConfirmDialog
          title="Clear the downloads?"
          message="Downloads still running are stopped, and files of unfinished ones are deleted. Finished sets stay in the samples folder."
          confirmLabel="Clear"
          onCancel={() => setClearing(false)}
          onConfirm={() => {
            setClearing(false);
            run("clear the downloads", async () => {
              await callSlow("sampler_clearDownloads");
              await read();
            });
          }}
        />
      ) : null}
    </section>
  );
}

function RetryDialog({ download, onClose }: { download: DownloadProgress; onClose: () => void }) {
  const act = useAction();
  const [folder, setFolder] = useState("");
  const [problem, setProblem] = useState("");
  const retry = async (event: Event) => {
    event.preventDefault();
    const path = folder.trim();
    const ok = await act.run(`retry “${download.name}”`, async () => {
      if (path) {
        if (!(await call("juce_doesFileExist", path))) throw new Error("there is no folder at that path");
        await call("sampler_retryDownload", download.id, path);
      } else await call("sampler_retryDownload", download.id);
    });
    if (ok) onClose();
    else if (path) setProblem("Check the folder and try again.");
  };
  return (
    <Dialog title={`Retry “${download.name}”`} onClose={onClose}>
      <form class="form" onSubmit={retry}>
        <TextField label={`Into another folder (leave empty to keep ${download.targetFile})`} value={folder} spellcheck={false} onValue={setFolder} />
        <InlineMessage text={problem} />
        <DialogActions onCancel={onClose} label="Retry" />
      </form>
    </Dialog>
  );
}
