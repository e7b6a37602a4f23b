import type { ArgsOf, FunctionName, RawFunction, ResultOf } from "./functions";

/** A page function answered with an error, did not answer in time, or does not exist. */
export class BridgeError extends Error {
  constructor(
    readonly functionName: string,
    message: string,
  ) {
    super(message);
    this.name = "BridgeError";
  }
}

type Bound = (...args: unknown[]) => Promise<unknown>;

export const defaultTimeoutMs = 8000;
// A rescan of the samples folder or clearing downloads blocks the instrument for a while.
export const slowTimeoutMs = 60000;

function boundFunction(name: string): Bound | undefined {
  const candidate = (window as unknown as Record<string, unknown>)[name];
  return typeof candidate === "function" ? (candidate as Bound) : undefined;
}

export function isBound(name: string): boolean {
  return boundFunction(name) !== undefined;
}

function invoke(name: string, args: unknown[], timeoutMs: number): Promise<unknown> {
  const fn = boundFunction(name);
  if (!fn) return Promise.reject(new BridgeError(name, `the instrument has no function "${name}"`));
  return new Promise((resolve, reject) => {
    const timer = window.setTimeout(
      () => reject(new BridgeError(name, `the instrument did not answer "${name}" in time`)),
      timeoutMs,
    );
    let pending: Promise<unknown>;
    try {
      pending = Promise.resolve(fn(...args));
    } catch (error) {
      window.clearTimeout(timer);
      reject(new BridgeError(name, String(error)));
      return;
    }
    pending.then(
      (value) => {
        window.clearTimeout(timer);
        resolve(value);
      },
      (reason) => {
        window.clearTimeout(timer);
        reject(new BridgeError(name, reason ? String(reason) : `the instrument refused "${name}"`));
      },
    );
  });
}

function unwrap<T>(name: string, answer: unknown): T {
  if (answer && typeof answer === "object" && "status" in answer) {
    const response = answer as { status: unknown; data?: unknown; error?: unknown };
    if (response.status === "ok") return (response.data ?? null) as T;
    if (response.status === "error")
      throw new BridgeError(name, typeof response.error === "string" && response.error ? response.error : "failed");
  }
  throw new BridgeError(name, `the instrument gave an answer to "${name}" that the page cannot read`);
}

/** Calls a wrapped page function: the "data" of an "ok" answer, or a BridgeError. */
export async function call<K extends FunctionName>(name: K, ...args: ArgsOf<K>): Promise<ResultOf<K>> {
  return unwrap<ResultOf<K>>(name, await invoke(name, args, defaultTimeoutMs));
}

/** The same for functions that may keep the instrument busy for long. */
export async function callSlow<K extends FunctionName>(name: K, ...args: ArgsOf<K>): Promise<ResultOf<K>> {
  return unwrap<ResultOf<K>>(name, await invoke(name, args, slowTimeoutMs));
}

/** Calls one of the host's unwrapped functions; its answer is taken as it is. */
export function callRaw(name: RawFunction, ...args: unknown[]): Promise<unknown> {
  return invoke(name, args, defaultTimeoutMs);
}
