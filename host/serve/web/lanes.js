// The scope: a lane per recorded or watched pin, drawn by the rule of `wvhost run`'s plot (each
// column of frames from its first value through its lowest and highest to its last, joined to
// the next column, so steps and edges show where they happen) in the plot's colours
// (palette.css), with ticks in the patch's units over a range from the pin table where it gives
// one (choices, bool) and otherwise one that only grows, a time grid and axis in seconds, and a
// readout of the time and value under the mouse. Paused, the last window stays to be inspected;
// the wheel and the buttons zoom.
import { bench, $, el, cssColour, formatValue } from './state.js';

const LANE_SECONDS = 6; // what the scope holds and shows at most
const LANE_HEIGHT = 46; // seven lanes and the panels above them fit a 1280 x 900 window
const LEFT = 58; // tick labels
const RIGHT = 6;
const MIN_COLUMNS = 5; // the narrowest window, in columns

let colours = {};

export function laneOf(key) {
  return bench.lanes.find((l) => l.name === key);
}

export function buildLanes(layout, keep) {
  const box = $('signals');
  box.replaceChildren();
  const count = Number(cssColour('--trace-count')) || 1;
  colours = {
    lane: cssColour('--plot-lane'), grid: cssColour('--plot-grid'),
    muted: cssColour('--plot-muted'), text: cssColour('--plot-text'),
  };
  const held = Math.round((LANE_SECONDS * layout.sample_rate) / layout.column);
  const old = keep ? new Map(bench.lanes.map((l) => [l.name, l])) : new Map();
  if (!keep) bench.laneNext = null; // the frame the next columns should start at
  bench.scope = { seconds: LANE_SECONDS, end: null, held, hover: null, xOfFrame, yOfSample };
  bench.lanes = layout.lanes.map((lane, i) => {
    const value = el('span', { className: 'value' });
    const canvas = el('canvas', { height: LANE_HEIGHT, dataset: { lane: lane.name } });
    const colour = cssColour(`--trace-${i % count}`);
    box.append(el('div', { className: 'lane' },
      el('div', { className: 'name', title: lane.name, style: { color: colour } }, lane.name, value), canvas));
    const kept = old.get(lane.name);
    const data = kept ? { lo: kept.lo, hi: kept.hi, first: kept.first, last: kept.last,
      seen: kept.seen } : { lo: [], hi: [], first: [], last: [], seen: null };
    const made = { ...lane, ...data, index: i, colour, canvas, label: value };
    canvas.addEventListener('mousemove', (e) => hover(made, e));
    canvas.addEventListener('mouseleave', () => { bench.scope.hover = null; $('scope-readout').textContent = ''; });
    canvas.addEventListener('wheel', (e) => { e.preventDefault(); zoom(e.deltaY < 0 ? 1 / 1.5 : 1.5, frameAt(made, e)); },
      { passive: false });
    return made;
  });
  const axis = el('canvas', { id: 'time-axis', height: 22 });
  box.append(el('div', { className: 'axis-row' }, el('span'), axis));
  bench.scope.axis = axis;
  drawAll();
}

export function attachScope() {
  $('zoom-in').addEventListener('click', () => zoom(1 / 2));
  $('zoom-out').addEventListener('click', () => zoom(2));
  $('zoom-all').addEventListener('click', () => { bench.scope.seconds = LANE_SECONDS; bench.scope.end = null; drawAll(); });
  window.addEventListener('resize', () => drawAll());
}

export function addSignals(signals) {
  const column = bench.layout.column;
  // Columns the server could no longer send (it fell behind what it keeps) stay empty, so the
  // lanes keep their time scale.
  const gap = bench.laneNext === null ? 0 :
    Math.max(0, Math.round((signals.from - bench.laneNext) / column));
  bench.laneNext = signals.from + signals.columns * column;
  const held = bench.scope.held;
  bench.lanes.forEach((lane, i) => {
    const [lo, hi, first, last] = signals.lanes[i];
    for (const name of ['lo', 'hi', 'first', 'last']) {
      const list = lane[name];
      for (let k = 0; k < Math.min(gap, held); k++) list.push(null);
      list.push(...{ lo, hi, first, last }[name]);
      if (list.length > held) list.splice(0, list.length - held);
    }
    for (let k = 0; k < lo.length; k++) {
      if (lo[k] === null) continue;
      const a = display(lane, lo[k]);
      const b = display(lane, hi[k]);
      lane.seen = lane.seen ? [Math.min(lane.seen[0], a), Math.max(lane.seen[1], b)] : [a, b];
    }
  });
  drawAll();
}

// The lane's values in the patch's units: volts for sample pins.
const display = (lane, sample) => (lane.type === 'fsample' ? sample * 10 : sample);

function valueText(lane, sample) {
  if (lane.type === 'fsample') return `${(sample * 10).toFixed(2)} V`;
  if (lane.type === 'float') return (+sample).toPrecision(5);
  return formatValue(lane, Math.round(sample));
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most about `count` parts.
function tickStep(span, count) {
  if (!(span > 0) || !Number.isFinite(span)) return 1;
  const raw = span / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}
const decimalsFor = (step) => (step >= 1 ? 0 : Math.ceil(-Math.log10(step) - 1e-9));
const whole = (lane) => lane.type !== 'fsample' && lane.type !== 'float';

// The lane's range in its units: the pin table's where it gives one, else the values seen so far
// rounded out to whole ticks, so that it changes only when a value leaves it.
function rangeOf(lane) {
  if (lane.range) return lane.range;
  if (!lane.seen) return [0, 1];
  let [lo, hi] = lane.seen;
  if (hi === lo) return [lo - 0.5, hi + 0.5];
  let step = tickStep(hi - lo, 4);
  if (whole(lane)) step = Math.max(1, Math.round(step));
  // Float samples read as volts are a hair off whole volts (-0.5 is -5.0000001 V).
  lo = Math.floor(lo / step + 1e-6) * step;
  hi = Math.ceil(hi / step - 1e-6) * step;
  return [lo, hi];
}

function geometry(lane) {
  const { canvas } = lane;
  const width = Math.max(LEFT + 40, Math.floor(canvas.clientWidth || 600));
  if (canvas.width !== width) canvas.width = width;
  const column = bench.layout.column;
  const end = bench.scope.end ?? bench.laneNext ?? 0;
  const frames = Math.round(bench.scope.seconds * bench.layout.sample_rate);
  const [lo, hi] = rangeOf(lane);
  const pad = hi > lo ? (hi - lo) * 0.12 : 0.5;
  const start = (bench.laneNext ?? 0) - lane.lo.length * column; // frame of column 0
  return { width, plot: width - LEFT - RIGHT, end, frames, t0: end - frames, column, start,
    ylo: lo - pad, yhi: hi + pad, lo, hi };
}

function xOfFrame(index, frame) {
  const g = geometry(bench.lanes[index]);
  return LEFT + ((frame - g.t0) / g.frames) * g.plot;
}
function yOfSample(index, sample) {
  const lane = bench.lanes[index];
  const g = geometry(lane);
  return LANE_HEIGHT - ((display(lane, sample) - g.ylo) / (g.yhi - g.ylo)) * LANE_HEIGHT;
}

function ticks(lane, lo, hi) {
  if (!(hi > lo)) return [{ value: lo, label: valueText(lane, lane.type === 'fsample' ? lo / 10 : lo) }];
  let step = tickStep(hi - lo, lane.type === 'enum' ? 4 : 2);
  if (whole(lane)) step = Math.max(1, Math.round(step));
  const out = [];
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k++) {
    const v = k * step;
    const label = lane.type === 'fsample' ? `${v.toFixed(decimalsFor(step))} V`
      : lane.type === 'enum' ? formatValue(lane, Math.round(v)) : v.toFixed(decimalsFor(step));
    out.push({ value: v, label });
  }
  return out;
}

function timeTicks(t0, seconds) {
  const step = tickStep(seconds, 8);
  const out = [];
  for (let k = Math.ceil(t0 / step - 1e-9); k * step <= t0 + seconds + 1e-9; k++) out.push(k * step);
  return { step, times: out };
}

function drawAll() {
  if (!bench.layout || !bench.scope) return;
  for (const lane of bench.lanes) drawLane(lane);
  drawAxis();
  const s = bench.scope;
  const rate = bench.layout.sample_rate;
  const end = (s.end ?? bench.laneNext ?? 0) / rate;
  $('scope-window').textContent = s.end === null
    ? `the last ${s.seconds.toFixed(2)} s`
    : `${Math.max(0, end - s.seconds).toFixed(3)} to ${end.toFixed(3)} s`;
}

function drawLane(lane) {
  const g = geometry(lane);
  const c = lane.canvas.getContext('2d');
  const y = (sample) => LANE_HEIGHT - ((display(lane, sample) - g.ylo) / (g.yhi - g.ylo)) * LANE_HEIGHT;
  const yv = (v) => LANE_HEIGHT - ((v - g.ylo) / (g.yhi - g.ylo)) * LANE_HEIGHT;
  const x = (frame) => LEFT + ((frame - g.t0) / g.frames) * g.plot;
  c.clearRect(0, 0, g.width, LANE_HEIGHT);
  c.fillStyle = colours.lane;
  c.fillRect(LEFT, 0, g.plot, LANE_HEIGHT);
  // The grid: the time ticks across, the value ticks along, zero dashed.
  c.lineWidth = 1;
  c.strokeStyle = colours.grid;
  const rate = bench.layout.sample_rate;
  for (const t of timeTicks(g.t0 / rate, g.frames / rate).times) {
    const px = Math.round(x(t * rate)) + 0.5;
    c.beginPath();
    c.moveTo(px, 0);
    c.lineTo(px, LANE_HEIGHT);
    c.stroke();
  }
  c.font = '10px system-ui, sans-serif';
  c.textAlign = 'right';
  c.fillStyle = colours.muted;
  for (const tick of ticks(lane, g.lo, g.hi)) {
    const py = Math.round(yv(tick.value)) + 0.5;
    c.setLineDash(tick.value === 0 ? [4, 4] : []);
    c.beginPath();
    c.moveTo(LEFT, py);
    c.lineTo(LEFT + g.plot, py);
    c.stroke();
    c.fillText(tick.label, LEFT - 4, Math.min(LANE_HEIGHT - 2, Math.max(9, py + 3.5)));
  }
  c.setLineDash([]);
  // The trace.
  c.save();
  c.beginPath();
  c.rect(LEFT, 0, g.plot, LANE_HEIGHT);
  c.clip();
  c.strokeStyle = lane.colour;
  c.lineWidth = 1.5;
  c.lineJoin = 'round';
  c.beginPath();
  let joined = false;
  const from = Math.max(0, Math.floor((g.t0 - g.start) / g.column) - 1);
  for (let k = from; k < lane.lo.length; k++) {
    if (lane.lo[k] === null) {
      joined = false;
      continue;
    }
    const f = g.start + k * g.column;
    const x0 = Math.round(x(f)) + 0.5;
    const x1 = Math.round(x(f + g.column)) + 0.5;
    if (joined) c.lineTo(x0, y(lane.first[k]));
    else c.moveTo(x0, y(lane.first[k]));
    c.lineTo(x0, y(lane.hi[k]));
    c.lineTo(x0, y(lane.lo[k]));
    c.lineTo(x0, y(lane.last[k]));
    c.lineTo(x1, y(lane.last[k]));
    joined = true;
  }
  c.stroke();
  c.restore();
  const last = lane.last.length ? lane.last[lane.last.length - 1] : null;
  if (last !== null) lane.label.textContent = valueText(lane, last);
}

function drawAxis() {
  const axis = bench.scope.axis;
  const lane = bench.lanes[0];
  if (!axis) return;
  const width = Math.max(LEFT + 40, Math.floor(axis.clientWidth || 600));
  if (axis.width !== width) axis.width = width;
  const c = axis.getContext('2d');
  c.clearRect(0, 0, width, axis.height);
  if (!lane) return;
  const g = geometry(lane);
  const rate = bench.layout.sample_rate;
  const { step, times } = timeTicks(g.t0 / rate, g.frames / rate);
  c.font = '10px system-ui, sans-serif';
  c.fillStyle = colours.muted;
  c.textAlign = 'center';
  for (const t of times) {
    if (t < 0) continue;
    c.fillText(t.toFixed(decimalsFor(step)), LEFT + ((t * rate - g.t0) / g.frames) * g.plot, 12);
  }
  c.textAlign = 'right';
  c.fillStyle = colours.text;
  c.fillText('time (s)', LEFT - 4, 12);
}

function frameAt(lane, e) {
  const g = geometry(lane);
  const r = lane.canvas.getBoundingClientRect();
  const px = ((e.clientX - r.left) / r.width) * g.width;
  return g.t0 + ((px - LEFT) / g.plot) * g.frames;
}

function hover(lane, e) {
  const g = geometry(lane);
  const frame = frameAt(lane, e);
  const k = Math.floor((frame - g.start) / g.column);
  const rate = bench.layout.sample_rate;
  if (frame < g.t0 || k < 0 || k >= lane.lo.length || lane.lo[k] === null) {
    bench.scope.hover = null;
    $('scope-readout').textContent = '';
    return;
  }
  const lo = lane.lo[k];
  const hi = lane.hi[k];
  const value = lo === hi ? valueText(lane, lo) : `${valueText(lane, lo)} to ${valueText(lane, hi)}`;
  const time = (frame / rate).toFixed(3);
  bench.scope.hover = { lane: lane.name, time: Number(time), value };
  $('scope-readout').textContent = `${lane.name} at ${time} s: ${value}`;
}

// Zooms by `factor` around `at` (a frame; the window's middle by default). Playing, the window
// keeps to the newest frames; paused, it stays where it is looked at.
function zoom(factor, at) {
  const s = bench.scope;
  if (!bench.layout || bench.laneNext === null) return;
  const rate = bench.layout.sample_rate;
  const min = (MIN_COLUMNS * bench.layout.column) / rate;
  const seconds = Math.min(LANE_SECONDS, Math.max(min, s.seconds * factor));
  const newest = bench.laneNext;
  const kept = Math.max(0, ...bench.lanes.map((l) => l.lo.length));
  const oldest = Math.max(0, newest - kept * bench.layout.column);
  const end = s.end ?? newest;
  const frames = s.seconds * rate;
  const anchor = at ?? end - frames / 2;
  if (bench.transport.playing || seconds >= LANE_SECONDS) {
    s.end = null;
  } else {
    const share = (end - anchor) / frames;
    s.end = Math.min(newest, Math.max(oldest + seconds * rate, anchor + share * seconds * rate));
  }
  s.seconds = seconds;
  drawAll();
}

// Paused, the window stays on the frames it shows; playing again, it follows the newest.
export function followTransport(playing) {
  if (!bench.scope) return;
  if (playing) bench.scope.end = null;
}
