// The values the instrument hands to the page, as it writes them.

export interface WindowSize {
  width: number;
  height: number;
}

export interface ParamConfig {
  name: string;
  choices: string[];
}

export interface ParamRecord {
  uid: string;
  name: string;
  value01: number;
  defaultVal01: number;
  locked: boolean;
  configIndex: number;
  modTargetID: string;
  jitter: number;
  configs: ParamConfig[];
}

export interface DisplayValue {
  value: string;
  suffix: string;
}

export interface MappingDef {
  path: string;
  name: string;
  available?: boolean;
}

export interface ConversionEntry {
  path: string;
  name: string;
  progress: number;
}

export interface ConversionProgress {
  name: string;
  monolithFile: string;
  path: string;
  progress: number;
}

export interface CurvePoint {
  x: number;
  y: number;
}

export interface CurveSegment {
  start: CurvePoint;
  end: CurvePoint;
  control: CurvePoint;
}

export interface SegmentCurve {
  segments: CurveSegment[];
}

export interface NoteState {
  pressedState: number;
  initialVelocity: number;
  preSamplerVelocity: number;
  velocity: number;
}

export interface HeldNote {
  note: number;
  state: NoteState;
}

export interface Tuning {
  scale: { name: string; description: string };
  mapping: { name: string };
}

export interface DownloadProgress {
  id: number;
  name: string;
  url: string;
  targetFile: string;
  status: number;
  bytesDownloaded: number;
  totalBytes: number;
  progress: number;
}

export interface ParamStateForm {
  uid: string;
  value: number;
  config: string;
  jitter: number;
  locked?: boolean;
}

export interface PresetForm {
  name: string;
  description: string;
  data: unknown;
  paramStates: ParamStateForm[];
  modMatrix: unknown[];
  available: boolean;
  errorString: string;
  dawState: boolean;
  path?: string;
  favorite?: boolean;
}

export type PresetList = Record<string, PresetForm[]>;

export interface SoundInfo {
  detectedPitchHz: number;
  sourceStartSample: number;
  sourceEndSample: number;
  playbackOffset: number;
  playbackStartSample: number;
  playbackEndSample: number;
  loopStartSample: number;
  loopEndSample: number;
  loopCrossfadeSamples: number;
  loopMode: number;
  maxSample: number;
  rms: number;
  startOffsetTimeSeconds: number;
  reverse: boolean;
  detuneSemitones: number;
  isMorph: boolean;
  sourceFileAbsolute?: string;
  sourceFileRelative?: string;
}

export interface SoundPoint {
  playbackLevelDb: number;
  pointVelocity: number;
  shouldRepitch: boolean;
  detuneCents: number;
  pointMidiNote: number;
  velocityThreshold: number;
  soundInfo: SoundInfo;
  soundID: number;
  loaded?: boolean;
  sourceSampleRate?: number;
  sourceChannels?: number;
}

export interface NoteGroup {
  soundPoints: SoundPoint[];
  visible: boolean;
}

export interface Layer {
  name: string;
  type: number;
  color: string;
  visible: boolean;
  maxNoteOnTime: number;
  adsr: { attack: number; decay: number; sustain: number; release: number };
  groupMode: number;
  retriggerMode: number;
  repitch: boolean;
  layerGainDB: number;
  layerGainPlaybackDB: number;
  useNoteOnVelocity: boolean;
  minVelocityThreshold: number;
  ignoreSustain: boolean;
  noteGroups: NoteGroup[];
}

export interface Mapping {
  layers: Layer[];
  name: string;
  nextSoundID: number;
  velocityCurve: SegmentCurve;
  gainDB: number;
  mappingPath?: string;
}

export interface VisualizerData {
  min: number[][];
  max: number[][];
  mag: number;
  micro: boolean;
  bufferSize: number;
}

export interface AudioFileInfo {
  length: number;
  filename: string;
  maxSample: number;
}
