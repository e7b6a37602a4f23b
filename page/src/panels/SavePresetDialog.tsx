import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import type { PresetForm } from "../bridge/types";
import { Dialog, DialogActions } from "../components/Dialog";
import { InlineMessage, TextField } from "../components/Fields";
import { presetCategory } from "../presetCategory";
import { useAction } from "../services";

const unsafeName = /[\\/:*?"<>|]/;

/** Saves the current settings as a preset file in a category. */
export function SavePresetDialog({ active, onClose }: { active: PresetForm | null; onClose: () => void }) {
  const act = useAction();
  const [name, setName] = useState(active?.name ?? "");
  const [description, setDescription] = useState(active?.description ?? "");
  const [category, setCategory] = useState(presetCategory(active) || "User");
  const [keepVoices, setKeepVoices] = useState(false);
  const [categories, setCategories] = useState<string[]>([]);
  const [problem, setProblem] = useState("");

  useEffect(() => {
    act.get("list the categories", () => call("juce_getAvailablePresets", false)).then((list) => list && setCategories(Object.keys(list)));
  }, []);

  const save = async (event: Event) => {
    event.preventDefault();
    const trimmedName = name.trim();
    const trimmedCategory = category.trim();
    if (!trimmedName) return setProblem("Give the preset a name.");
    if (!trimmedCategory) return setProblem("Give the preset a category.");
    if (unsafeName.test(trimmedName) || unsafeName.test(trimmedCategory))
      return setProblem("Names cannot hold any of \\ / : * ? \" < > |.");
    setProblem("");
    const ok = await act.run(`save “${trimmedName}”`, () =>
      call("sampler_savePreset", trimmedName, description.trim(), trimmedCategory, keepVoices),
    );
    if (ok) onClose();
  };

  return (
    <Dialog title="Save preset" onClose={onClose}>
      <form class="form" onSubmit={save}>
        <TextField label="Name" value={name} maxLength={80} onValue={setName} />
        <TextField label="Category" value={category} maxLength={60} list="preset-categories" onValue={setCategory} />
        <datalist id="preset-categories">
          {categories.map((entry) => (
            <option key={entry} value={entry} />
          ))}
        </datalist>
        <TextField label="Description" value={description} maxLength={400} multiline onValue={setDescription} />
        <label class="check">
          <input type="checkbox" checked={keepVoices} onChange={(event) => setKeepVoices((event.target as HTMLInputElement).checked)} />
          <span>Store the voice count in the preset</span>
        </label>
        <InlineMessage text={problem} />
        <p class="muted small">A preset of the same name in the same category is replaced.</p>
        <DialogActions onCancel={onClose} label="Save" />
      </form>
    </Dialog>
  );
}
