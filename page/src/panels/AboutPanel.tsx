import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useVisiblePolling } from "../polling";
import { useAction, useNotices } from "../services";

interface About {
  name: string;
  version: string;
  debugVersion: string;
  platform: string;
  wrapper: string;
  timeOpenedMs: number;
}

const credits = [
  { name: "JUCE", what: "audio and application framework", url: "https://juce.com" },
  { name: "Preact", what: "the page's components (MIT licence)", url: "https://preactjs.com" },
  { name: "Rubik", what: "typeface (SIL Open Font License 1.1)", url: "https://github.com/googlefonts/rubik" },
  { name: "Fontsource", what: "packaging of the typeface", url: "https://fontsource.org" },
];

function hoursAndMinutes(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  const hours = Math.floor(minutes / 60);
  return hours ? `${hours} h ${minutes % 60} min` : `${minutes} min`;
}

/** Version and build, platform, CPU load, and where the parts come from. */
export function AboutPanel() {
  const act = useAction();
  const notices = useNotices();
  const [about, setAbout] = useState<About | null>(null);
  const [cpu, setCpu] = useState<number | null>(null);

  useEffect(() => {
    act
      .get("read the version", async () => {
        const [name, version, debugVersion, platform, wrapper, timeOpenedMs] = await Promise.all([
          call("juce_getPluginName"),
          call("juce_getCurrentVersion"),
          call("juce_getDebugVersionString"),
          call("juce_getPlatform"),
          call("juce_getWrapperType"),
          call("juce_getTimeOpened"),
        ]);
        return { name, version, debugVersion, platform, wrapper, timeOpenedMs };
      })
      .then((value) => value && setAbout(value));
  }, []);

  useVisiblePolling(async () => {
    try {
      setCpu(await call("juce_getCpuLoad"));
      notices.recovered("cpu");
    } catch (error) {
      setCpu(null);
      notices.reportRepeated("cpu", error, "read the CPU load");
    }
  }, 1000);

  const open = (url: string) => act.run("open the link", () => call("juce_openURL", url));

  return (
    <section class="panel about-panel" aria-labelledby="about-title">
      <header class="panel-header">
        <h2 id="about-title">{about?.name ?? "quorlin piano lite"}</h2>
      </header>
      <dl class="about-facts">
        <dt>Version</dt>
        <dd data-fact="version">{about?.version ?? "…"}</dd>
        <dt>Build</dt>
        <dd data-fact="build">{about?.debugVersion.trim() || "…"}</dd>
        <dt>Platform</dt>
        <dd data-fact="platform">
          {about?.platform ?? "…"}
          {about?.wrapper ? ` · ${about.wrapper}` : ""}
        </dd>
        <dt>CPU load</dt>
        <dd data-fact="cpu" aria-live="off">
          {cpu === null ? "…" : `${(cpu * 100).toFixed(1)} %`}
        </dd>
        <dt>Played before</dt>
        <dd data-fact="time">{about ? hoursAndMinutes(about.timeOpenedMs) : "…"}</dd>
      </dl>
      <h3 class="group-title">Made with</h3>
      <ul class="credits">
        {credits.map((credit) => (
          <li key={credit.name}>
            <button type="button" class="link-button" onClick={() => open(credit.url)}>
              {credit.name}
            </button>{" "}
            <span class="muted">{credit.what}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
