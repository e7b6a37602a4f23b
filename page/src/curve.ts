import type { CurvePoint, CurveSegment, SegmentCurve } from "./bridge/types";

/** A velocity curve edited as a chain: nodes joined by quadratic pieces with one bend each. */
export interface CurveChain {
  nodes: CurvePoint[];
  bends: CurvePoint[];
}

export const linearCurve: SegmentCurve = {
  segments: [{ start: { x: 0, y: 0 }, end: { x: 1, y: 1 }, control: { x: 0.5, y: 0.5 } }],
};

const clamp01 = (value: number) => Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
const point = (p: Partial<CurvePoint> | undefined): CurvePoint => ({ x: clamp01(Number(p?.x)), y: clamp01(Number(p?.y)) });
const lerp = (a: CurvePoint, b: CurvePoint, t: number): CurvePoint => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });

export function toChain(curve: SegmentCurve | null | undefined): CurveChain {
  const segments = [...(curve?.segments ?? [])]
    .map((segment) => ({ start: point(segment.start), end: point(segment.end), control: point(segment.control) }))
    .sort((a, b) => a.start.x - b.start.x);
  if (segments.length === 0) return toChain(linearCurve);
  return {
    nodes: [segments[0].start, ...segments.map((segment) => segment.end)],
    bends: segments.map((segment) => segment.control),
  };
}

export function toCurve(chain: CurveChain): SegmentCurve {
  const segments: CurveSegment[] = chain.bends.map((control, index) => ({
    start: { ...chain.nodes[index] },
    end: { ...chain.nodes[index + 1] },
    control: { ...control },
  }));
  return { segments };
}

/** SVG path of the chain in a square of the given size, y upwards. */
export function chainPath(chain: CurveChain, size: number): string {
  const at = (p: CurvePoint) => `${(p.x * size).toFixed(2)} ${((1 - p.y) * size).toFixed(2)}`;
  let path = `M ${at(chain.nodes[0])}`;
  chain.bends.forEach((bend, index) => (path += ` Q ${at(bend)} ${at(chain.nodes[index + 1])}`));
  return path;
}

function bezierAt(a: CurvePoint, c: CurvePoint, b: CurvePoint, t: number): CurvePoint {
  return lerp(lerp(a, c, t), lerp(c, b, t), t);
}

/** The Bézier parameter where a piece reaches x (its bend keeps x rising, so bisection works). */
function parameterAt(a: CurvePoint, c: CurvePoint, b: CurvePoint, x: number): number {
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; ++i) {
    const mid = (low + high) / 2;
    if (bezierAt(a, c, b, mid).x < x) low = mid;
    else high = mid;
  }
  return (low + high) / 2;
}

/** Splits the piece that holds x into two with the same shape, adding a node at x. */
export function addNode(chain: CurveChain, x: number): CurveChain {
  const index = chain.nodes.findIndex((node, i) => i > 0 && x < node.x);
  if (index <= 0) return chain;
  const a = chain.nodes[index - 1];
  const b = chain.nodes[index];
  if (x - a.x < 0.02 || b.x - x < 0.02) return chain;
  const c = chain.bends[index - 1];
  const t = parameterAt(a, c, b, x);
  const left = lerp(a, c, t);
  const right = lerp(c, b, t);
  const middle = lerp(left, right, t);
  return {
    nodes: [...chain.nodes.slice(0, index), middle, ...chain.nodes.slice(index)],
    bends: [...chain.bends.slice(0, index - 1), left, right, ...chain.bends.slice(index)],
  };
}

/** Removes an inner node, joining its two pieces with one bend between them. */
export function removeNode(chain: CurveChain, index: number): CurveChain {
  if (index <= 0 || index >= chain.nodes.length - 1) return chain;
  const a = chain.nodes[index - 1];
  const b = chain.nodes[index + 1];
  const joined = lerp(chain.bends[index - 1], chain.bends[index], 0.5);
  const bend = { x: Math.min(b.x, Math.max(a.x, joined.x)), y: joined.y };
  return {
    nodes: [...chain.nodes.slice(0, index), ...chain.nodes.slice(index + 1)],
    bends: [...chain.bends.slice(0, index - 1), bend, ...chain.bends.slice(index + 1)],
  };
}

/** Moves a node: the ends keep their x, inner nodes stay between their neighbours; bends follow. */
export function moveNode(chain: CurveChain, index: number, to: CurvePoint): CurveChain {
  const nodes = chain.nodes.map((node) => ({ ...node }));
  const last = nodes.length - 1;
  const gap = 0.01;
  const x = index === 0 ? nodes[0].x : index === last ? nodes[last].x : Math.min(nodes[index + 1].x - gap, Math.max(nodes[index - 1].x + gap, to.x));
  const old = nodes[index];
  nodes[index] = { x, y: clamp01(to.y) };
  const bends = chain.bends.map((bend, i) => {
    if (i !== index - 1 && i !== index) return bend;
    const a0 = i === index ? old : chain.nodes[i];
    const b0 = i === index - 1 ? old : chain.nodes[i + 1];
    const share = b0.x - a0.x > 1e-6 ? (bend.x - a0.x) / (b0.x - a0.x) : 0.5;
    const a1 = nodes[i];
    const b1 = nodes[i + 1];
    return { x: a1.x + (b1.x - a1.x) * share, y: bend.y };
  });
  return { nodes, bends };
}

/** Moves a bend, kept within its piece's x span so the curve stays one value per velocity. */
export function moveBend(chain: CurveChain, index: number, to: CurvePoint): CurveChain {
  const a = chain.nodes[index];
  const b = chain.nodes[index + 1];
  const bends = chain.bends.map((bend, i) => (i === index ? { x: Math.min(b.x, Math.max(a.x, to.x)), y: clamp01(to.y) } : bend));
  return { nodes: chain.nodes, bends };
}
