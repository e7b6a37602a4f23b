import type {
  AudioFileInfo,
  ConversionEntry,
  DisplayValue,
  DownloadProgress,
  Mapping,
  MappingDef,
  ParamRecord,
  PresetForm,
  PresetList,
  SegmentCurve,
  Tuning,
  VisualizerData,
  WindowSize,
} from "./types";

type Fn<A extends unknown[], R> = { args: A; result: R };
// The instrument answers "nothing" as null.
type Void = null;

/** Every wrapped page function the page calls: its arguments in order and its "data". */
export interface PageFunctions {
  // window
  juce_getDefaultWindowSize: Fn<[], WindowSize>;
  juce_getWindowSize: Fn<[], WindowSize>;
  juce_requestFileChooser: Fn<[pattern: string], Void>;
  // parameters
  juce_getPluginParameters: Fn<[], ParamRecord[]>;
  juce_updatePluginParameter: Fn<[uid: string, value01: number], number | null>;
  juce_incrementPluginParameter: Fn<[uid: string, steps: number, wrap?: boolean], number | null>;
  juce_setPluginParameterLocked: Fn<[uid: string, locked: boolean], Void>;
  juce_startPluginParameterGesture: Fn<[uid: string], Void>;
  juce_endPluginParameterGesture: Fn<[uid: string], Void>;
  juce_getUserValue: Fn<[uid: string], number | null>;
  juce_getDisplayValue: Fn<[uid: string, value01?: number], DisplayValue | null>;
  juce_textToValue01: Fn<[uid: string, text: string], number | null>;
  juce_setDisplayValue: Fn<[uid: string, text: string], Void>;
  // presets
  juce_getActivePreset: Fn<[], PresetForm | null>;
  juce_getAvailablePresets: Fn<[reload: boolean], PresetList>;
  juce_getCurrentSettingsAsPreset: Fn<[], PresetForm>;
  juce_loadPresetFromString: Fn<[preset: unknown], Void>;
  juce_deletePreset: Fn<[path: string], Void>;
  juce_favoritePreset: Fn<[path: string, favorite: boolean], Void>;
  juce_loadPreset: Fn<[path: string], Void>;
  juce_nextPreset: Fn<[], Void>;
  juce_prevPreset: Fn<[], Void>;
  juce_revealPresetsFolder: Fn<[], Void>;
  juce_setDefaultPreset: Fn<[path: string], Void>;
  juce_clearDefaultPreset: Fn<[], Void>;
  juce_getDefaultPreset: Fn<[], string>;
  juce_revealPreset: Fn<[path: string], Void>;
  sampler_savePreset: Fn<[name: string, description: string, category: string, keepVoices: boolean], Void>;
  sampler_getVelocityCurveLocked: Fn<[], boolean>;
  sampler_setVelocityCurveLocked: Fn<[locked: boolean], Void>;
  // plugin information
  juce_getCurrentVersion: Fn<[], string>;
  juce_getDebugVersionString: Fn<[], string>;
  juce_getWrapperType: Fn<[], string>;
  juce_getPluginName: Fn<[], string>;
  juce_getPlatform: Fn<[], string>;
  juce_getCpuLoad: Fn<[], number>;
  juce_getTimeOpened: Fn<[], number>;
  juce_openURL: Fn<[url: string], Void>;
  // files and utilities
  juce_doesFileExist: Fn<[path: string], boolean>;
  juce_doesFileHaveWriteAccess: Fn<[path: string], boolean>;
  juce_revealPath: Fn<[path: string], Void>;
  juce_saveInConfig: Fn<[key: string, value: unknown], Void>;
  juce_loadFromConfig: Fn<[key: string], string | null>;
  juce_Log: Fn<[message: string], Void>;
  juce_copyToClipboard: Fn<[text: string], Void>;
  juce_getTextFromClipboard: Fn<[], string>;
  // the sampler
  sampler_getOutputEnvelope: Fn<[], [number, number]>;
  sampler_resetMapping: Fn<[], Void>;
  sampler_getActiveMappingState: Fn<[], Mapping>;
  validateAndSetMapping: Fn<[jobName: string, mapping: Mapping], Mapping>;
  sampler_Undo: Fn<[], boolean>;
  sampler_Redo: Fn<[], boolean>;
  sampler_CanUndo: Fn<[], boolean>;
  sampler_CanRedo: Fn<[], boolean>;
  sampler_appendMapping: Fn<[path: string], Void>;
  sampler_getRecentMappings: Fn<[], MappingDef[]>;
  sampler_clearRecentMappings: Fn<[], Void>;
  loadMappingFromPath: Fn<[path: string], Void>;
  loadMapping: Fn<[], Void>;
  sampler_getVelocityCurve: Fn<[], SegmentCurve>;
  sampler_setVelocityCurve: Fn<[curve: SegmentCurve], Void>;
  sampler_getPortamentoMode: Fn<[], number>;
  sampler_setPortamentoMode: Fn<[mode: number], Void>;
  sampler_getPitchBendRange: Fn<[], number>;
  sampler_setPitchBendRange: Fn<[semitones: number], Void>;
  sampler_getPerNotePitchBendRange: Fn<[], number>;
  sampler_setPerNotePitchBendRange: Fn<[semitones: number], Void>;
  sampler_getMPEMode: Fn<[], boolean>;
  sampler_setMPEMode: Fn<[on: boolean], Void>;
  sampler_getMaxRepitch: Fn<[], number>;
  sampler_getMTSConnected: Fn<[], boolean>;
  sampler_getTuningMode: Fn<[], number>;
  sampler_setTuningMode: Fn<[mode: number], Void>;
  sampler_getTuning: Fn<[], Tuning>;
  sampler_loadTuning: Fn<[path: string], Void>;
  sampler_resetTuning: Fn<[], Void>;
  sampler_getPreloadSize: Fn<[], number>;
  sampler_setPreloadSize: Fn<[samples: number], Void>;
  sampler_getStreamJobSize: Fn<[], number>;
  sampler_setStreamJobSize: Fn<[samples: number], Void>;
  sampler_getForceSync: Fn<[], boolean>;
  sampler_setForceSync: Fn<[on: boolean], Void>;
  sampler_getInterpolationQuality: Fn<[], number>;
  sampler_setInterpolationQuality: Fn<[quality: number], Void>;
  sampler_getAmbienceHoldTime: Fn<[], number>;
  sampler_setAmbienceHoldTime: Fn<[seconds: number], Void>;
  getFileInfo: Fn<[path: string], AudioFileInfo | null>;
  getVisualizerData: Fn<[soundID: number, start: number, end: number, points: number], VisualizerData | null>;
  freePointFromFileCache: Fn<[soundID: number], Void>;
  freeFileFromFileCache: Fn<[path: string], Void>;
  // the samples folder
  sampler_getAvailableMappings: Fn<[rescan?: boolean], MappingDef[] | null>;
  sampler_getMappingsPath: Fn<[], string>;
  sampler_setMappingsPath: Fn<[path: string], Void>;
  sampler_chooseMappingsPath: Fn<[], Void>;
  sampler_getConversions: Fn<[], ConversionEntry[]>;
  sampler_loadMapping: Fn<[jobName: string, path: string], Void>;
  sampler_getActiveMapping: Fn<[], string | null>;
  sampler_deleteMappingFile: Fn<[path: string], Void>;
  // downloads
  sampler_getDownloads: Fn<[], DownloadProgress[]>;
  sampler_queueDownload: Fn<[name: string, url: string, target: string], Void>;
  sampler_pauseDownload: Fn<[id: number], Void>;
  sampler_resumeDownload: Fn<[id: number], Void>;
  sampler_cancelDownload: Fn<[id: number], Void>;
  sampler_retryDownload: Fn<[id: number, folder?: string], Void>;
  sampler_clearDownloads: Fn<[], Void>;
}

/** The host's own functions, answered without a "Response" around them. */
export type RawFunction = "juce_setUILoaded" | "juce_enableKeyEvents" | "juce_onKeyDown" | "juce_onKeyUp";

export type FunctionName = keyof PageFunctions;
export type ArgsOf<K extends FunctionName> = PageFunctions[K]["args"];
export type ResultOf<K extends FunctionName> = PageFunctions[K]["result"];
