// The recorded signals, scrolling: a lane per recorded pin in the units of its pin (volts for
// sample pins, choice names for enumerations), its colours read from the stylesheet.
import { bench, $, el, cssColour, formatValue } from './state.js';

const LANE_SECONDS = 6; // what the scrolling signals show
let colours = {}; // read from the stylesheet once per layout

export function buildLanes(layout) {
  const box = $('signals');
  box.replaceChildren();
  const columns = Math.round((LANE_SECONDS * layout.sample_rate) / layout.column);
  bench.laneNext = null; // the frame the next columns should start at
  colours = { trace: cssColour('--accent'), text: cssColour('--dim') };
  bench.lanes = layout.lanes.map((lane) => {
    const value = el('span', { className: 'value' });
    const canvas = el('canvas', { width: columns, height: 44 });
    box.append(el('div', { className: 'lane' }, el('div', { className: 'name' }, lane.name, value), canvas));
    return { ...lane, lo: [], hi: [], columns, canvas, label: value, min: Infinity, max: -Infinity };
  });
}

export function addSignals(signals) {
  const column = bench.layout.column;
  // Columns the server could no longer send (it fell behind what it keeps) stay empty, so the
  // lanes keep their time scale.
  const gap = bench.laneNext === null ? 0 :
    Math.max(0, Math.round((signals.from - bench.laneNext) / column));
  bench.laneNext = signals.from + signals.columns * column;
  bench.lanes.forEach((lane, i) => {
    const [lo, hi] = signals.lanes[i];
    for (let k = 0; k < Math.min(gap, lane.columns); k++) {
      lane.lo.push(undefined);
      lane.hi.push(undefined);
    }
    lane.lo.push(...lo);
    lane.hi.push(...hi);
    if (lane.lo.length > lane.columns) {
      lane.lo.splice(0, lane.lo.length - lane.columns);
      lane.hi.splice(0, lane.hi.length - lane.columns);
    }
    for (const v of lo) lane.min = Math.min(lane.min, v);
    for (const v of hi) lane.max = Math.max(lane.max, v);
    drawLane(lane);
  });
}

// A lane in the units of its pin: volts for sample pins, choice names for enumerations.
function laneValue(lane, sample) {
  if (lane.type === 'fsample') return `${(sample * 10).toFixed(2)} V`;
  return formatValue(lane, sample);
}

function drawLane(lane) {
  const { canvas } = lane;
  const g = canvas.getContext('2d');
  const h = canvas.height;
  g.clearRect(0, 0, canvas.width, h);
  const span = lane.max - lane.min || 1;
  const y = (v) => h - 3 - ((v - lane.min) / span) * (h - 6);
  g.fillStyle = colours.trace;
  const offset = canvas.width - lane.lo.length;
  for (let i = 0; i < lane.lo.length; i++) {
    if (lane.hi[i] === undefined) continue;
    const top = y(lane.hi[i]);
    g.fillRect(offset + i, top, 1, Math.max(1, y(lane.lo[i]) - top));
  }
  g.fillStyle = colours.text;
  g.font = '10px system-ui';
  g.fillText(laneValue(lane, lane.max), 2, 10);
  g.fillText(laneValue(lane, lane.min), 2, h - 2);
  const last = lane.hi[lane.hi.length - 1];
  if (last !== undefined) lane.label.textContent = laneValue(lane, last);
}
