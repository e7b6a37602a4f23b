import { useEffect, useRef, useState } from "preact/hooks";
import { call } from "../bridge/call";
import { useEvent } from "../bridge/events";
import type { CurvePoint } from "../bridge/types";
import { addNode, chainPath, linearCurve, moveBend, moveNode, removeNode, toChain, toCurve, type CurveChain } from "../curve";
import { useAction } from "../services";

const size = 100;
type Handle = { kind: "node" | "bend"; index: number };

/**
 * The instrument's velocity curve: drag its points and bends, double-click the curve to add a
 * point and a point to remove it; every handle also moves with the arrow keys.
 */
export function VelocityCurvePanel() {
  const act = useAction();
  const [chain, setChain] = useState<CurveChain | null>(null);
  const [locked, setLockedState] = useState(false);
  const [dragging, setDragging] = useState<Handle | null>(null);
  const [lastNote, setLastNote] = useState<CurvePoint | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const pendingSend = useRef<number | null>(null);
  const latest = useRef<CurveChain | null>(null);
  latest.current = chain;

  useEffect(() => {
    act.get("read the velocity curve", () => call("sampler_getVelocityCurve")).then((curve) => curve && setChain(toChain(curve)));
    act.get("read the curve lock", () => call("sampler_getVelocityCurveLocked")).then((value) => value !== undefined && setLockedState(!!value));
    return () => {
      if (pendingSend.current !== null) window.clearTimeout(pendingSend.current);
    };
  }, []);

  useEvent("velocityCurveUpdated", (curve) => {
    if (!dragging) setChain(toChain(curve));
  });
  useEvent("noteOn", (_note, state) => setLastNote({ x: state.initialVelocity, y: state.preSamplerVelocity }));

  const send = (next: CurveChain) => act.run("change the velocity curve", () => call("sampler_setVelocityCurve", toCurve(next)));

  // Key presses come in bursts; the curve goes to the instrument once they pause.
  const sendSoon = (next: CurveChain) => {
    if (pendingSend.current !== null) window.clearTimeout(pendingSend.current);
    pendingSend.current = window.setTimeout(() => {
      pendingSend.current = null;
      send(next);
    }, 250);
  };

  const toCurvePoint = (event: PointerEvent | MouseEvent): CurvePoint => {
    const box = svg.current!.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width, y: 1 - (event.clientY - box.top) / box.height };
  };

  const apply = (current: CurveChain, handle: Handle, to: CurvePoint) =>
    handle.kind === "node" ? moveNode(current, handle.index, to) : moveBend(current, handle.index, to);

  const startDrag = (handle: Handle) => (event: PointerEvent) => {
    if (event.button !== 0) return;
    (event.currentTarget as Element).setPointerCapture(event.pointerId);
    setDragging(handle);
    event.stopPropagation();
  };

  const onPointerMove = (event: PointerEvent) => {
    if (!dragging || !latest.current) return;
    setChain(apply(latest.current, dragging, toCurvePoint(event)));
  };

  const endDrag = () => {
    if (!dragging) return;
    setDragging(null);
    if (latest.current) send(latest.current);
  };

  const onKey = (handle: Handle) => (event: KeyboardEvent) => {
    if (!chain) return;
    const stepSize = event.shiftKey ? 0.05 : 0.01;
    const from = handle.kind === "node" ? chain.nodes[handle.index] : chain.bends[handle.index];
    const moves: Record<string, CurvePoint> = {
      ArrowLeft: { x: from.x - stepSize, y: from.y },
      ArrowRight: { x: from.x + stepSize, y: from.y },
      ArrowUp: { x: from.x, y: from.y + stepSize },
      ArrowDown: { x: from.x, y: from.y - stepSize },
    };
    if (moves[event.key]) {
      event.preventDefault();
      const next = apply(chain, handle, moves[event.key]);
      setChain(next);
      sendSoon(next);
    } else if ((event.key === "Delete" || event.key === "Backspace") && handle.kind === "node") {
      event.preventDefault();
      const next = removeNode(chain, handle.index);
      if (next !== chain) {
        setChain(next);
        send(next);
      }
    }
  };

  const onDoubleClick = (event: MouseEvent) => {
    if (!chain) return;
    const next = addNode(chain, toCurvePoint(event).x);
    if (next !== chain) {
      setChain(next);
      send(next);
    }
  };

  const setLocked = (value: boolean) =>
    act.run(value ? "lock the velocity curve" : "unlock the velocity curve", async () => {
      await call("sampler_setVelocityCurveLocked", value);
      setLockedState(value);
    });

  const reset = () => {
    const next = toChain(linearCurve);
    setChain(next);
    send(next);
  };

  const describe = (p: CurvePoint) => `velocity ${p.x.toFixed(2)} gives ${p.y.toFixed(2)}`;

  return (
    <section class="panel curve-panel" aria-labelledby="curve-title">
      <header class="panel-header">
        <h2 id="curve-title">Velocity curve</h2>
        <p class="muted">How hard you play (across) becomes how loud the piano sounds (up).</p>
      </header>
      <div class="curve-body">
        <div class="curve-frame">
          <div class="curve-axis curve-axis--y" aria-hidden="true">
            <span>soft</span>
            <span>sounding velocity</span>
            <span>loud</span>
          </div>
          <svg
            ref={svg}
            class="curve"
            viewBox={`-4 -4 ${size + 8} ${size + 8}`}
            role="group"
            aria-label="Velocity curve editor"
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            onDblClick={onDoubleClick}
          >
            <rect class="curve-area" x={0} y={0} width={size} height={size} />
            {[0.25, 0.5, 0.75].map((line) => (
              <g key={line} class="curve-grid">
                <line x1={line * size} y1={0} x2={line * size} y2={size} />
                <line x1={0} y1={line * size} x2={size} y2={line * size} />
              </g>
            ))}
            <line class="curve-diagonal" x1={0} y1={size} x2={size} y2={0} />
            {chain ? (
              <>
                {chain.bends.map((bend, index) => (
                  <g key={`guide${index}`} class="curve-guide">
                    <line x1={chain.nodes[index].x * size} y1={(1 - chain.nodes[index].y) * size} x2={bend.x * size} y2={(1 - bend.y) * size} />
                    <line x1={bend.x * size} y1={(1 - bend.y) * size} x2={chain.nodes[index + 1].x * size} y2={(1 - chain.nodes[index + 1].y) * size} />
                  </g>
                ))}
                <path class="curve-line" d={chainPath(chain, size)} />
                {lastNote ? <circle class="curve-note" cx={lastNote.x * size} cy={(1 - lastNote.y) * size} r={1.8} /> : null}
                {chain.bends.map((bend, index) => (
                  <rect
                    key={`bend${index}`}
                    class="curve-bend"
                    x={bend.x * size - 2.2}
                    y={(1 - bend.y) * size - 2.2}
                    width={4.4}
                    height={4.4}
                    transform={`rotate(45 ${bend.x * size} ${(1 - bend.y) * size})`}
                    tabindex={0}
                    role="button"
                    aria-label={`Bend ${index + 1}: ${describe(bend)}. Arrow keys move it.`}
                    onPointerDown={startDrag({ kind: "bend", index })}
                    onKeyDown={onKey({ kind: "bend", index })}
                  />
                ))}
                {chain.nodes.map((node, index) => (
                  <circle
                    key={`node${index}`}
                    class="curve-node"
                    cx={node.x * size}
                    cy={(1 - node.y) * size}
                    r={2.8}
                    tabindex={0}
                    role="button"
                    aria-label={`Point ${index + 1}: ${describe(node)}. Arrow keys move it${index > 0 && index < chain.nodes.length - 1 ? ", Delete removes it" : ""}.`}
                    onPointerDown={startDrag({ kind: "node", index })}
                    onKeyDown={onKey({ kind: "node", index })}
                    onDblClick={(event) => {
                      event.stopPropagation();
                      const next = removeNode(chain, index);
                      if (next !== chain) {
                        setChain(next);
                        send(next);
                      }
                    }}
                  />
                ))}
              </>
            ) : null}
          </svg>
          <div class="curve-axis curve-axis--x" aria-hidden="true">
            <span>soft</span>
            <span>played velocity</span>
            <span>hard</span>
          </div>
        </div>
        <div class="curve-side">
          <label class="check">
            <input type="checkbox" checked={locked} onChange={(event) => setLocked((event.target as HTMLInputElement).checked)} />
            <span>Keep this curve when a preset loads</span>
          </label>
          <button type="button" class="button" onClick={reset}>
            Straight line
          </button>
          <p class="muted small">
            Double-click the curve to add a point; double-click a point, or focus it and press Delete, to remove it.
            {lastNote ? ` The dot is the last note played.` : ""}
          </p>
        </div>
      </div>
    </section>
  );
}
