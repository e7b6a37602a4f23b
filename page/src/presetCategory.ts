import type { PresetForm } from "./bridge/types";

// A preset's category is the folder its path starts with; presets at the top have none.
export const presetCategory = (preset: PresetForm | null) => (preset?.path?.includes("/") ? preset.path.split("/")[0] : "");
