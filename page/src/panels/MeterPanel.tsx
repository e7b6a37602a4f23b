import { useEffect, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useNotices } from "../services";

const floorDb = -60;
const ceilingDb = 6;
const ticks = [0, -12, -24, -48];

const toDb = (level: number) => (level > 0 ? 20 * Math.log10(level) : -Infinity);
const toFraction = (db: number) => (Number.isFinite(db) ? Math.min(1, Math.max(0, (db - floorDb) / (ceilingDb - floorDb))) : 0);

/**
 * The output level, read from the instrument about 30 times a second while the page is
 * visible; hidden, it asks nothing.
 */
export function MeterPanel() {
  const notices = useNotices();
  const [levels, setLevels] = useState<[number, number]>([0, 0]);

  useEffect(() => {
    let frame = 0;
    let stopped = false;
    let busy = false;
    let lastAsked = 0;
    let pausedUntil = 0;
    const tick = (now: number) => {
      frame = 0;
      if (stopped || document.hidden) return;
      if (!busy && now - lastAsked >= 33 && now >= pausedUntil) {
        busy = true;
        lastAsked = now;
        call("sampler_getOutputEnvelope")
          .then((envelope) => {
            if (Array.isArray(envelope)) setLevels([Number(envelope[0]) || 0, Number(envelope[1]) || 0]);
            notices.recovered("meter");
          })
          .catch((error) => {
            notices.reportRepeated("meter", error, "read the output level");
            pausedUntil = performance.now() + 2000;
          })
          .finally(() => (busy = false));
      }
      frame = requestAnimationFrame(tick);
    };
    const resume = () => {
      if (!document.hidden && !frame && !stopped) frame = requestAnimationFrame(tick);
    };
    document.addEventListener("visibilitychange", resume);
    resume();
    return () => {
      stopped = true;
      if (frame) cancelAnimationFrame(frame);
      document.removeEventListener("visibilitychange", resume);
    };
  }, [notices]);

  const db = levels.map(toDb);
  const peak = Math.max(db[0], db[1]);
  const peakText = Number.isFinite(peak) && peak > floorDb ? `${peak.toFixed(1)} dB` : "−∞ dB";

  return (
    <div class="meter" role="meter" aria-label="Output level" aria-valuemin={floorDb} aria-valuemax={ceilingDb} aria-valuenow={Number.isFinite(peak) ? Math.max(floorDb, Math.round(peak)) : floorDb} aria-valuetext={peakText}>
      <div class="meter-bars">
        {db.map((value, channel) => (
          <div class="meter-bar" key={channel} data-channel={channel === 0 ? "left" : "right"}>
            <div class={`meter-fill${value > 0 ? " meter-fill--over" : ""}`} style={{ height: `${toFraction(value) * 100}%` }} />
          </div>
        ))}
        <div class="meter-scale" aria-hidden="true">
          {ticks.map((tick) => (
            <span key={tick} style={{ bottom: `${toFraction(tick) * 100}%` }}>
              {tick}
            </span>
          ))}
        </div>
      </div>
      <span class="meter-text">{peakText}</span>
    </div>
  );
}
