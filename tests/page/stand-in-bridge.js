// A stand-in for the instrument behind the page: it installs the page script of every bound
// function and the "external" message handler as the native view does, answers each call
// like the native side (a "Response" around wrapped functions, raw answers for the host's
// own), keeps a small model of the instrument and sends the events the instrument sends.
// Tests read window.__standIn.calls and use fail(), never(), unbind() and emit().
(() => {
  const config = JSON.parse(sessionStorage.getItem("quorlin.standIn") || "null") || window.__standInConfig || {};
  const samples = config.samplesFolder || "/home/pianist/samples";
  const presetsFolder = "/home/pianist/.config/palvex/quorlin piano lite/Presets";

  const param = (uid, name, min, max, step, skew, fallback, suffix, extra = {}) => ({
    uid, name, min, max, step, skew, suffix, internal: !!extra.internal,
    value01: 0, default01: 0, user: fallback, locked: false, jitter: 0, display: extra.display,
  });
  const params = [
    param("bypass", "bypass", 0, 1, 1, 1, 0, "", { display: (u) => (u >= 0.5 ? "on" : "off") }),
    param("tone", "tone", -12, 12, 1, 1, 0, ""),
    param("outputGain", "gain", -60, 12, 0.01, 1, 0, "dB"),
    param("outputWidth", "width", 0, 1, 0.01, 1, 1, "%", { display: (u) => String(Math.round(u * 100)) }),
    param("maxVoices", "max voices", 1, 128, 1, 1, 64, "", { internal: true }),
    param("detune", "detune amount", -12, 12, 0.01, 1, 0, "st"),
    param("midiChannel", "midi channel", 0, 15, 1, 1, 0, "", { internal: true }),
    param("pedalGain", "pedal noise gain", -60, 36, 0.01, 2.2, 0, "dB"),
    param("hammerGain", "hammer noise gain", -60, 36, 0.01, 2.2, 0, "dB"),
    param("releaseTime", "release time", 0, 1, 0.01, 0.2, 0.18, "s"),
  ];
  const to01 = (p, user) => Math.pow(Math.min(1, Math.max(0, (user - p.min) / (p.max - p.min))), p.skew);
  const fromNorm = (p, v) => {
    const raw = p.min + (p.max - p.min) * Math.pow(Math.min(1, Math.max(0, v)), 1 / p.skew);
    return p.step > 0 ? Math.min(p.max, Math.max(p.min, Math.round((raw - p.min) / p.step) * p.step + p.min)) : raw;
  };
  for (const p of params) {
    p.value01 = to01(p, p.user);
    p.default01 = p.value01;
  }
  const byUid = (uid) => params.find((p) => p.uid === uid);
  const decimals = (p) => (p.step >= 1 ? 0 : 2);
  const displayOf = (p, v) => {
    const user = fromNorm(p, v);
    return { value: p.display ? p.display(user) : user.toFixed(decimals(p)), suffix: p.suffix };
  };
  const record = (p) => ({
    uid: p.uid, name: p.name, value01: p.value01, defaultVal01: p.default01, locked: p.locked, configIndex: 0,
    modTargetID: p.uid, jitter: p.jitter, configs: [{ name: "default", choices: [] }],
  });

  const soundInfo = (file, length) => ({
    detectedPitchHz: 0, sourceStartSample: 0, sourceEndSample: length, playbackOffset: 0, playbackStartSample: 0,
    playbackEndSample: length, loopStartSample: 0, loopEndSample: length, loopCrossfadeSamples: 2048, loopMode: 0,
    maxSample: 0.8, rms: 0.2, startOffsetTimeSeconds: 0, reverse: false, detuneSemitones: 0, isMorph: false,
    sourceFileAbsolute: file,
  });
  const makeMapping = (name, path, notes) => {
    let id = 0;
    const points = notes.flatMap((note) =>
      [0.3, 0.8].map((velocity) => ({
        playbackLevelDb: 0, pointVelocity: velocity, shouldRepitch: true, detuneCents: 0, pointMidiNote: note,
        velocityThreshold: 0, soundInfo: soundInfo(`${samples}/${name}/n${note}v${velocity}.wav`, 44100), soundID: id++,
        loaded: config.soundsLoaded ?? true, sourceSampleRate: 44100, sourceChannels: 2,
      })),
    );
    return {
      layers: [
        { name: "Notes", type: 0, color: "#83af80", visible: true, maxNoteOnTime: 0, adsr: { attack: 0.01, decay: 0.4, sustain: 1, release: 0.4 },
          groupMode: 0, retriggerMode: 0, repitch: true, layerGainDB: 0, layerGainPlaybackDB: 0, useNoteOnVelocity: true,
          minVelocityThreshold: 0, ignoreSustain: true, noteGroups: [{ soundPoints: points, visible: true }] },
        { name: "Pedal", type: 2, color: "#c08a5b", visible: true, maxNoteOnTime: 0, adsr: { attack: 0.01, decay: 0.4, sustain: 1, release: 0.4 },
          groupMode: 0, retriggerMode: 0, repitch: false, layerGainDB: -6, layerGainPlaybackDB: 0, useNoteOnVelocity: true,
          minVelocityThreshold: 0, ignoreSustain: true, noteGroups: [] },
      ],
      name, nextSoundID: id, velocityCurve: { segments: [{ start: { x: 0, y: 0 }, end: { x: 1, y: 1 }, control: { x: 0.5, y: 0.5 } }] },
      gainDB: 0, mappingPath: path,
    };
  };
  const mappingFiles = (config.mappings || [
    { name: "Concert Grand", file: "concert-grand.sm2", notes: [36, 48, 60, 72, 84] },
    { name: "Upright Studio", file: "upright-studio.sm2", notes: [40, 52, 64, 76] },
    { name: "Felt Piano", file: "felt.sm2", notes: [45, 57, 69] },
  ]).map((entry) => ({ name: entry.name, path: `${samples}/${entry.file}`, notes: entry.notes }));
  const mappingStates = new Map(mappingFiles.map((entry) => [entry.path, makeMapping(entry.name, entry.path, entry.notes)]));

  const preset = (category, name, description, extra = {}) => ({
    name, description, data: { mappingName: "Concert Grand" }, paramStates: [], modMatrix: [], available: extra.available ?? true,
    errorString: extra.errorString ?? "", dawState: false, path: `${category}/${name}.pvpreset`, favorite: !!extra.favorite,
  });

  const state = {
    defaultWindowSize: config.defaultWindowSize || { width: 800, height: 646 },
    samplesFolder: samples,
    folders: new Set([samples, "/home/pianist/other-samples", "/opt/palvex/quorlin piano lite/samples", "/home/pianist/Downloads"]),
    readOnly: new Set(["/opt/palvex/quorlin piano lite/samples"]),
    mappings: config.emptyLibrary ? [] : mappingFiles.map(({ name, path }) => ({ path, name, available: true })),
    activePath: config.emptyLibrary ? null : mappingFiles[0].path,
    recent: config.emptyLibrary ? [] : [{ path: mappingFiles[0].path, name: mappingFiles[0].name }],
    conversions: [],
    presets: {
      Keys: [preset("Keys", "Bright Grand", "Open lid, close mics", { favorite: true }), preset("Keys", "Soft Upright", "Felt down")],
      User: [preset("User", "Late Night", "Quiet practice"), preset("User", "Missing Sound", "", { available: false, errorString: "needs Harpsichord" })],
    },
    activePreset: "Keys/Bright Grand.pvpreset",
    defaultPreset: "",
    curve: { segments: [{ start: { x: 0, y: 0 }, end: { x: 1, y: 1 }, control: { x: 0.5, y: 0.5 } }] },
    curveLocked: false,
    tuningMode: 0,
    tuning: { scale: { name: "default", description: "12 tone equal temperament" }, mapping: { name: "default" } },
    mts: false,
    settings: { mpe: false, bend: 2, perNote: 48, portamento: 2, hold: 3, preload: 10000, stream: 8192, sync: false, quality: 1, repitch: 36 },
    downloads: [],
    envelope: [0.25, 0.2],
    undo: [],
    redo: [],
    config: {},
    clipboard: "",
    cpu: 0.031,
  };
  const presetList = () => JSON.parse(JSON.stringify(state.presets));
  const allPresets = () => Object.values(state.presets).flat();
  const activeMapping = () => (state.activePath ? mappingStates.get(state.activePath) : { layers: [], name: "init", nextSoundID: 0, velocityCurve: state.curve, gainDB: 0 });

  const calls = [];
  const overrides = new Map();
  const emit = (name, ...args) => {
    const text = `window.ui.${name}(${args.map((arg) => JSON.stringify(arg)).join(",")});`;
    window.ui && typeof window.ui.evaluate === "function" && window.ui.evaluate(text);
  };
  const later = (fn, ms = 5) => setTimeout(fn, ms);
  const fail = (message) => {
    throw new Error(message);
  };
  const need = (params, count) => {
    if (params.length < count) fail("Index out of range");
  };

  const functions = {
    juce_getDefaultWindowSize: () => state.defaultWindowSize,
    juce_getWindowSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
    juce_requestFileChooser: (p) => (need(p, 1), null),
    juce_getPluginParameters: () => params.map(record),
    juce_updatePluginParameter: (p) => {
      need(p, 2);
      const target = byUid(p[0]);
      if (!target) return null;
      const snapped = to01(target, fromNorm(target, Math.min(1, Math.max(0, Number(p[1]) || 0))));
      if (Math.abs(snapped - target.value01) >= 1e-5) {
        target.value01 = snapped;
        later(() => emit("updateParameterState", target.uid, target.value01), 20);
      }
      return target.value01;
    },
    juce_incrementPluginParameter: (p) => {
      need(p, 2);
      const target = byUid(p[0]);
      if (!target) return null;
      const steps = Number(p[1]);
      const user = fromNorm(target, target.value01);
      const nudge = fromNorm(target, Math.min(1, Math.max(0, target.value01 + (steps > 0 ? 0.01 : -0.01))));
      const candidate = user + target.step * steps;
      const next = steps > 0 ? Math.max(candidate, nudge) : Math.min(candidate, nudge);
      target.value01 = to01(target, Math.min(target.max, Math.max(target.min, next)));
      later(() => emit("updateParameterState", target.uid, target.value01), 20);
      return target.value01;
    },
    juce_setPluginParameterLocked: (p) => (need(p, 2), byUid(p[0]) && (byUid(p[0]).locked = !!p[1]), null),
    juce_startPluginParameterGesture: (p) => (need(p, 1), null),
    juce_endPluginParameterGesture: (p) => (need(p, 1), null),
    juce_getUserValue: (p) => (need(p, 1), byUid(p[0]) ? fromNorm(byUid(p[0]), byUid(p[0]).value01) : null),
    juce_getDisplayValue: (p) => {
      need(p, 1);
      const target = byUid(p[0]);
      return target ? displayOf(target, p.length > 1 ? Number(p[1]) : target.value01) : null;
    },
    juce_textToValue01: (p) => {
      need(p, 2);
      const target = byUid(p[0]);
      const number = parseFloat(String(p[1]));
      return target ? to01(target, Number.isFinite(number) ? number : 0) : null;
    },
    juce_setDisplayValue: (p) => {
      need(p, 2);
      const target = byUid(p[0]);
      const number = parseFloat(String(p[1]));
      if (target) {
        target.value01 = to01(target, Number.isFinite(number) ? number : 0);
        later(() => emit("updateParameterState", target.uid, target.value01), 20);
      }
      return null;
    },
    juce_getActivePreset: () => allPresets().find((entry) => entry.path === state.activePreset) ?? null,
    juce_getAvailablePresets: () => presetList(),
    juce_getCurrentSettingsAsPreset: () => ({ name: "27-Dec-2026", description: "", data: { mappingName: "Concert Grand" }, paramStates: params.map((p) => ({ uid: p.uid, value: fromNorm(p, p.value01), config: "default", jitter: 0, locked: p.locked })), modMatrix: [], available: true, errorString: "", dawState: true }),
    juce_loadPresetFromString: (p) => (need(p, 1), typeof p[0] !== "object" || p[0] === null ? fail("This type is not an object") : later(() => emit("presetChanged")), null),
    juce_deletePreset: (p) => {
      need(p, 1);
      for (const category of Object.keys(state.presets)) state.presets[category] = state.presets[category].filter((entry) => entry.path !== p[0]);
      return null;
    },
    juce_favoritePreset: (p) => {
      need(p, 1);
      const entry = allPresets().find((candidate) => candidate.path === p[0]);
      if (entry) entry.favorite = p.length > 1 ? !!p[1] : true;
      return null;
    },
    juce_loadPreset: (p) => {
      need(p, 1);
      if (allPresets().some((entry) => entry.path === p[0])) {
        state.activePreset = p[0];
        later(() => emit("presetChanged"));
      }
      return null;
    },
    juce_nextPreset: () => step(1),
    juce_prevPreset: () => step(-1),
    juce_revealPresetsFolder: () => null,
    juce_setDefaultPreset: (p) => (need(p, 1), (state.defaultPreset = p[0]), null),
    juce_clearDefaultPreset: () => ((state.defaultPreset = ""), null),
    juce_getDefaultPreset: () => state.defaultPreset,
    juce_revealPreset: (p) => (need(p, 1), null),
    sampler_savePreset: (p) => {
      need(p, 4);
      const [name, description, category] = p;
      const entry = preset(category, name, description);
      state.presets[category] = [...(state.presets[category] ?? []).filter((old) => old.path !== entry.path), entry].sort((a, b) => a.name.localeCompare(b.name));
      state.activePreset = entry.path;
      later(() => emit("reloadPresets"));
      later(() => emit("presetChanged"), 15);
      return null;
    },
    sampler_getVelocityCurveLocked: () => state.curveLocked,
    sampler_setVelocityCurveLocked: (p) => (need(p, 1), (state.curveLocked = !!p[0]), null),
    juce_getCurrentVersion: () => "1.0.7",
    juce_getDebugVersionString: () => " issue-28#abc1234 (Dec 27 2026)",
    juce_getWrapperType: () => "Standalone",
    juce_getPluginName: () => "quorlin piano lite",
    juce_getPlatform: () => "Linux",
    juce_getCpuLoad: () => state.cpu,
    juce_getTimeOpened: () => 7380000,
    juce_openURL: (p) => (need(p, 1), null),
    juce_doesFileExist: (p) => (need(p, 1), state.folders.has(p[0])),
    juce_doesFileHaveWriteAccess: (p) => (need(p, 1), state.folders.has(p[0]) && !state.readOnly.has(p[0])),
    juce_revealPath: (p) => (need(p, 1), null),
    juce_saveInConfig: (p) => (need(p, 2), (state.config[p[0]] = p[1]), later(() => emit("configValueUpdated", p[0], p[1])), null),
    juce_loadFromConfig: (p) => (need(p, 1), p[0] in state.config ? String(state.config[p[0]]) : null),
    juce_Log: (p) => (need(p, 1), null),
    juce_copyToClipboard: (p) => (need(p, 1), (state.clipboard = String(p[0])), null),
    juce_getTextFromClipboard: () => state.clipboard,
    sampler_getOutputEnvelope: () => state.envelope,
    sampler_resetMapping: () => {
      state.activePath = null;
      state.undo = [];
      state.redo = [];
      later(() => emit("mappingUpdated", ""));
      return null;
    },
    sampler_getActiveMappingState: () => JSON.parse(JSON.stringify(activeMapping())),
    validateAndSetMapping: (p) => {
      need(p, 2);
      if (typeof p[1] !== "object" || p[1] === null) fail("This type is not an object");
      state.undo.push(JSON.parse(JSON.stringify(activeMapping())));
      state.redo = [];
      mappingStates.set(state.activePath, JSON.parse(JSON.stringify(p[1])));
      later(() => emit("mappingUpdated", p[0], state.activePath));
      return JSON.parse(JSON.stringify(p[1]));
    },
    sampler_Undo: () => {
      if (!state.undo.length) return false;
      state.redo.push(JSON.parse(JSON.stringify(activeMapping())));
      mappingStates.set(state.activePath, state.undo.pop());
      later(() => emit("mappingUpdated", "", state.activePath));
      return state.undo.length > 0;
    },
    sampler_Redo: () => {
      if (!state.redo.length) return false;
      state.undo.push(JSON.parse(JSON.stringify(activeMapping())));
      mappingStates.set(state.activePath, state.redo.pop());
      later(() => emit("mappingUpdated", "", state.activePath));
      return state.redo.length > 0;
    },
    sampler_CanUndo: () => state.undo.length > 0,
    sampler_CanRedo: () => state.redo.length > 0,
    sampler_appendMapping: (p) => (need(p, 1), later(() => emit("mappingUpdated", "", state.activePath)), null),
    sampler_getRecentMappings: () => state.recent.map((entry) => ({ ...entry })),
    sampler_clearRecentMappings: () => ((state.recent = []), null),
    loadMappingFromPath: (p) => {
      need(p, 1);
      const entry = state.mappings.find((candidate) => candidate.path === p[0]);
      if (entry) loadPath(entry.path, "");
      return null;
    },
    loadMapping: () => null,
    sampler_getVelocityCurve: () => JSON.parse(JSON.stringify(state.curve)),
    sampler_setVelocityCurve: (p) => {
      need(p, 1);
      if (typeof p[0] !== "object" || p[0] === null) fail("This type is not an object");
      state.curve = JSON.parse(JSON.stringify(p[0]));
      later(() => emit("velocityCurveUpdated", state.curve));
      return null;
    },
    sampler_getPortamentoMode: () => state.settings.portamento,
    sampler_setPortamentoMode: (p) => (need(p, 1), (state.settings.portamento = Math.trunc(Number(p[0]) || 0)), null),
    sampler_getPitchBendRange: () => state.settings.bend,
    sampler_setPitchBendRange: (p) => (need(p, 1), (state.settings.bend = Math.trunc(Number(p[0]))), null),
    sampler_getPerNotePitchBendRange: () => state.settings.perNote,
    sampler_setPerNotePitchBendRange: (p) => (need(p, 1), (state.settings.perNote = Math.trunc(Number(p[0]))), null),
    sampler_getMPEMode: () => state.settings.mpe,
    sampler_setMPEMode: (p) => (need(p, 1), (state.settings.mpe = !!p[0]), null),
    sampler_getMaxRepitch: () => state.settings.repitch,
    sampler_getMTSConnected: () => state.mts,
    sampler_getTuningMode: () => state.tuningMode,
    sampler_setTuningMode: (p) => (need(p, 1), (state.tuningMode = Math.trunc(Number(p[0]) || 0)), later(() => emit("onTuningLoaded")), null),
    sampler_getTuning: () => JSON.parse(JSON.stringify(state.tuning)),
    sampler_loadTuning: (p) => {
      need(p, 1);
      const path = typeof p[0] === "string" ? p[0] : "";
      if (!path || path.includes("missing")) return null;
      if (path.includes("broken")) return null; // the instrument drops a file it cannot read
      later(() => {
        const name = path.split("/").pop().replace(/\.[^.]*$/, "");
        state.tuning = { scale: { name, description: `${name} from file` }, mapping: { name: "default" } };
        state.tuningMode = 2;
        emit("onTuningLoaded");
      }, 30);
      return null;
    },
    sampler_resetTuning: () => {
      later(() => {
        state.tuning = { scale: { name: "default", description: "12 tone equal temperament" }, mapping: { name: "default" } };
        emit("onTuningLoaded");
      });
      return null;
    },
    sampler_getPreloadSize: () => state.settings.preload,
    sampler_setPreloadSize: (p) => (need(p, 1), (state.settings.preload = Math.trunc(Number(p[0]))), null),
    sampler_getStreamJobSize: () => state.settings.stream,
    sampler_setStreamJobSize: (p) => (need(p, 1), (state.settings.stream = Math.trunc(Number(p[0]))), null),
    sampler_getForceSync: () => state.settings.sync,
    sampler_setForceSync: (p) => (need(p, 1), (state.settings.sync = !!p[0]), null),
    sampler_getInterpolationQuality: () => state.settings.quality,
    sampler_setInterpolationQuality: (p) => (need(p, 1), (state.settings.quality = Math.trunc(Number(p[0]))), null),
    sampler_getAmbienceHoldTime: () => state.settings.hold,
    sampler_setAmbienceHoldTime: (p) => (need(p, 1), (state.settings.hold = Number(p[0])), null),
    getFileInfo: (p) => (need(p, 1), p[0] ? { length: 44100, filename: p[0].split("/").pop().replace(/\.[^.]*$/, ""), maxSample: 0.5 } : null),
    getVisualizerData: (p) => {
      need(p, 4);
      const points = Math.max(0, Math.trunc(Number(p[3])));
      if (!points) return null;
      const shape = (i) => Math.exp(-i / (points / 4)) * (0.3 + 0.5 * Math.abs(Math.sin(i / 3)));
      return { min: Array.from({ length: points }, (_, i) => [-shape(i), -shape(i) * 0.9]), max: Array.from({ length: points }, (_, i) => [shape(i), shape(i) * 0.9]), mag: 0.8, micro: false, bufferSize: 44100 };
    },
    freePointFromFileCache: (p) => (need(p, 1), null),
    freeFileFromFileCache: (p) => (need(p, 1), null),
    sampler_getAvailableMappings: (p) => state.mappings.map((entry) => ({ ...entry })),
    sampler_getMappingsPath: () => state.samplesFolder,
    sampler_setMappingsPath: (p) => (need(p, 1), state.folders.has(p[0]) && (state.samplesFolder = p[0]), null),
    sampler_chooseMappingsPath: () => null,
    sampler_getConversions: () => state.conversions.map((entry) => ({ ...entry })),
    sampler_loadMapping: (p) => {
      need(p, 2);
      if (!state.mappings.some((entry) => entry.path === p[1]) || p[1] === state.activePath) return null;
      loadPath(p[1], String(p[0]));
      return null;
    },
    sampler_getActiveMapping: () => state.activePath,
    sampler_deleteMappingFile: (p) => (need(p, 1), null),
    sampler_getDownloads: () => state.downloads.map((entry) => ({ ...entry })),
    sampler_queueDownload: (p) => {
      need(p, 3);
      const job = { id: state.downloads.length, name: String(p[0]), url: String(p[1]), targetFile: String(p[2]), status: 0, bytesDownloaded: 0, totalBytes: 0, progress: 0 };
      state.downloads.push(job);
      later(() => emit("downloadProgressUpdated", { ...job }));
      return null;
    },
    sampler_pauseDownload: (p) => (need(p, 1), null),
    sampler_resumeDownload: (p) => (need(p, 1), null),
    sampler_cancelDownload: (p) => (need(p, 1), null),
    sampler_retryDownload: (p) => (need(p, 1), null),
    sampler_clearDownloads: () => ((state.downloads = []), null),
  };

  const step = (direction) => {
    const list = allPresets().filter((entry) => entry.available);
    const index = list.findIndex((entry) => entry.path === state.activePreset);
    const next = list[(index + direction + list.length) % list.length];
    if (next) {
      state.activePreset = next.path;
      later(() => emit("presetChanged"));
    }
    return null;
  };

  const loadPath = (path, jobName) => {
    state.activePath = path;
    const entry = state.mappings.find((candidate) => candidate.path === path);
    state.recent = [{ path, name: entry?.name ?? "" }, ...state.recent.filter((old) => old.path !== path)].slice(0, 10);
    later(() => emit("mappingUpdated", jobName, path), 15);
  };

  const raw = {
    juce_setUILoaded: (p) => (need(p, 1), null),
    juce_enableKeyEvents: (p) => (need(p, 1), null),
    juce_onKeyDown: () => null,
    juce_onKeyUp: () => null,
  };

  window._fnBindings = window._fnBindings || { messageID: 1 };
  window.webkit = {
    messageHandlers: {
      external: {
        postMessage(text) {
          let message;
          try {
            message = JSON.parse(text);
          } catch {
            return;
          }
          if (typeof message.fn !== "string" || !message.id) return;
          const params = Array.isArray(message.params) ? message.params : [];
          calls.push({ fn: message.fn, params, at: performance.now() });
          const override = overrides.get(message.fn);
          if (override?.kind === "never") return;
          const isRaw = message.fn in raw;
          const body = isRaw ? raw[message.fn] : functions[message.fn];
          if (!body) return;
          setTimeout(() => {
            const binding = window._fnBindings[message.id];
            if (!binding) return;
            delete window._fnBindings[message.id];
            if (override?.kind === "error") {
              if (isRaw) binding.reject();
              else binding.resolve({ status: "error", error: override.message });
              return;
            }
            if (override?.kind === "answer") {
              binding.resolve(isRaw ? override.value : { status: "ok", data: override.value });
              return;
            }
            try {
              const data = body(params);
              binding.resolve(isRaw ? (data ?? null) : { status: "ok", data: data === undefined ? null : data });
            } catch (error) {
              if (isRaw) binding.reject();
              else binding.resolve({ status: "error", error: error.message });
            }
          }, config.latencyMs ?? 1);
        },
      },
    },
  };

  const bind = (name) => {
    window[name] = function (...args) {
      const id = ++window._fnBindings.messageID;
      const answer = new Promise((resolve, reject) => (window._fnBindings[id] = { resolve, reject }));
      window.webkit.messageHandlers.external.postMessage(
        JSON.stringify({ id, fn: name, params: args }, (key, value) => (typeof value === "bigint" ? value.toString() : value)),
      );
      return answer;
    };
  };
  const unbound = new Set(config.unbound || []);
  for (const name of [...Object.keys(functions), ...Object.keys(raw)]) if (!unbound.has(name)) bind(name);

  window.__standIn = {
    calls,
    state,
    params,
    mappingStates,
    emit,
    callsOf: (name) => calls.filter((entry) => entry.fn === name).map((entry) => entry.params),
    fail: (name, message) => overrides.set(name, { kind: "error", message }),
    never: (name) => overrides.set(name, { kind: "never" }),
    answer: (name, value) => overrides.set(name, { kind: "answer", value }),
    restore: (name) => overrides.delete(name),
    unbind: (name) => delete window[name],
    bind,
  };
})();
