import { useEffect, useRef } from "preact/hooks";

/** Calls the task every interval while the component is mounted and the page is visible. */
export function useVisiblePolling(task: () => Promise<void> | void, intervalMs: number): void {
  const latest = useRef(task);
  latest.current = task;
  useEffect(() => {
    let timer: number | null = null;
    let stopped = false;
    const run = async () => {
      timer = null;
      if (stopped || document.hidden) return;
      await latest.current();
      if (!stopped && !document.hidden) timer = window.setTimeout(run, intervalMs);
    };
    const onVisibility = () => {
      if (!document.hidden && timer === null) run();
    };
    document.addEventListener("visibilitychange", onVisibility);
    run();
    return () => {
      stopped = true;
      if (timer !== null) window.clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [intervalMs]);
}
