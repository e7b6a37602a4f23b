import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import { Dialog } from "../components/Dialog";
import { InlineMessage, TextField } from "../components/Fields";
import { useAction } from "../services";

type Check = { kind: "ok" | "warning" | "error"; text: string } | null;

/** Checks a folder: it must exist; one the instrument cannot write to is allowed with a warning. */
export async function checkSamplesFolder(path: string): Promise<Check> {
  if (!(await call("juce_doesFileExist", path))) return { kind: "error", text: "There is no folder at that path." };
  if (!(await call("juce_doesFileHaveWriteAccess", path)))
    return {
      kind: "warning",
      text: "The instrument cannot write to this folder: its sounds play, but downloads and converted sets cannot be saved there.",
    };
  return null;
}

/** Shows and changes the samples folder: typed, or chosen in the system's folder chooser. */
export function SamplesFolderDialog({ onClose }: { onClose: () => void }) {
  const act = useAction();
  const [current, setCurrent] = useState("");
  const [draft, setDraft] = useState("");
  const [check, setCheck] = useState<Check>(null);

  const readCurrent = async () => {
    const path = await call("sampler_getMappingsPath");
    setCurrent(path);
    setDraft(path);
    setCheck(await checkSamplesFolder(path));
  };

  useEffect(() => {
    act.run("read the samples folder", readCurrent);
  }, []);

  useEvent("onMappingPathUpdated", (path) => {
    setCurrent(path);
    setDraft(path);
    act.run("check the samples folder", async () => setCheck(await checkSamplesFolder(path)));
  });

  const use = async (event: Event) => {
    event.preventDefault();
    const path = draft.trim();
    if (!path) return;
    await act.run("change the samples folder", async () => {
      const result = await checkSamplesFolder(path);
      setCheck(result);
      if (result?.kind === "error") return;
      await call("sampler_setMappingsPath", path);
      const now = await call("sampler_getMappingsPath");
      setCurrent(now);
      if (!result) setCheck({ kind: "ok", text: "The samples folder is changed; its sounds are being read." });
    });
  };

  return (
    <Dialog title="Samples folder" onClose={onClose}>
      <form class="form" onSubmit={use}>
        <p class="muted">The instrument lists the sounds of this folder and its sub-folders.</p>
        <TextField
          label="Folder"
          value={draft}
          spellcheck={false}
          onValue={(value) => {
            setDraft(value);
            setCheck(null);
          }}
        />
        <InlineMessage kind={check?.kind} text={check?.text} />
        <div class="dialog-actions">
          <button type="button" class="button" onClick={() => act.run("show the samples folder", () => call("juce_revealPath", current))}>
            Show in files
          </button>
          <button type="button" class="button" onClick={() => act.run("open the folder chooser", () => call("sampler_chooseMappingsPath"))}>
            Browse…
          </button>
          <button type="submit" class="button button--primary" disabled={!draft.trim() || draft.trim() === current}>
            Use this folder
          </button>
        </div>
      </form>
    </Dialog>
  );
}
