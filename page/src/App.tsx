import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { DropTarget } from "./components/DropTarget";
import { Toasts } from "./components/Toasts";
import { ParametersContext, useParameterState } from "./parameters";
import { AboutPanel } from "./panels/AboutPanel";
import { DownloadsPanel } from "./panels/DownloadsPanel";
import { KeyboardPanel } from "./panels/KeyboardPanel";
import { MappingEditorPanel } from "./panels/MappingEditorPanel";
import { ParametersPanel } from "./panels/ParametersPanel";
import { PresetPanel } from "./panels/PresetPanel";
import { SettingsPanel } from "./panels/SettingsPanel";
import { SoundPanel } from "./panels/SoundPanel";
import { TuningPanel } from "./panels/TuningPanel";
import { VelocityCurvePanel } from "./panels/VelocityCurvePanel";
import { ServicesContext, type Services } from "./services";

const tabs = [
  { id: "play", label: "Play" },
  { id: "curve", label: "Velocity" },
  { id: "tuning", label: "Tuning" },
  { id: "settings", label: "Settings" },
  { id: "mapping", label: "Mapping" },
  { id: "downloads", label: "Downloads" },
  { id: "about", label: "About" },
] as const;
type TabId = (typeof tabs)[number]["id"];

function PlayView() {
  return (
    <div class="play-view">
      <SoundPanel />
      <div class="play-main">
        <PresetPanel />
        <ParametersPanel />
      </div>
    </div>
  );
}

const views: Record<TabId, () => JSX.Element> = {
  play: PlayView,
  curve: VelocityCurvePanel,
  tuning: TuningPanel,
  settings: SettingsPanel,
  mapping: MappingEditorPanel,
  downloads: DownloadsPanel,
  about: AboutPanel,
};

function Shell({ onReady }: { onReady: () => void }) {
  const parameters = useParameterState();
  const [tab, setTab] = useState<TabId>("play");
  const tabList = useRef<HTMLDivElement>(null);
  const readyOnce = useRef(false);

  useEffect(() => {
    if (parameters.settled && !readyOnce.current) {
      readyOnce.current = true;
      onReady();
    }
  }, [parameters.settled]);

  const onTabKey = (event: KeyboardEvent) => {
    const index = tabs.findIndex((entry) => entry.id === tab);
    const moves: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1, Home: -index, End: tabs.length - 1 - index };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = tabs[(index + moves[event.key] + tabs.length) % tabs.length];
    setTab(next.id);
    tabList.current?.querySelector<HTMLElement>(`[data-tab="${next.id}"]`)?.focus();
  };

  const View = views[tab];
  return (
    <ParametersContext.Provider value={parameters}>
      <div class="app">
        <header class="topbar">
          <div class="brand" aria-label="quorlin piano lite">
            <span class="brand-mark" aria-hidden="true" />
            <span class="brand-name">quorlin</span>
            <span class="brand-sub">piano lite</span>
          </div>
          <nav class="tabs" role="tablist" aria-label="Views" ref={tabList} onKeyDown={onTabKey}>
            {tabs.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                class="tab"
                data-tab={entry.id}
                id={`tab-${entry.id}`}
                aria-selected={tab === entry.id}
                aria-controls="view"
                tabIndex={tab === entry.id ? 0 : -1}
                onClick={() => setTab(entry.id)}
              >
                {entry.label}
              </button>
            ))}
          </nav>
        </header>
        <div class="view" id="view" role="tabpanel" aria-labelledby={`tab-${tab}`} data-view={tab}>
          <View />
        </div>
        <KeyboardPanel />
        <DropTarget />
        <Toasts />
      </div>
    </ParametersContext.Provider>
  );
}

export function App({ services, onReady }: { services: Services; onReady: () => void }) {
  return (
    <ServicesContext.Provider value={services}>
      <Shell onReady={onReady} />
    </ServicesContext.Provider>
  );
}
