// The page of `wvhost serve`: shows what the server streams (panels, pin values, signals, the
// voice) and sends edits back as timeline entries without a time; the server applies them at the
// next block. Edits leave in the order they were made, one request at a time; what piles up
// meanwhile goes in the next request, so a fast mouse loses no point.
'use strict';

const SCALE = 2;           // panel pixels shown as SCALE x SCALE screen pixels
const LANE_SECONDS = 6;    // what the scrolling signals show
const SOUND_LEAD = 0.08;   // seconds of sound queued before the first note plays
const SOUND_MAX_AHEAD = 0.6; // more queued than this (faster than real time) is skipped

const $ = (id) => document.getElementById(id);

// Everything the tests read lives here too.
const bench = {
  layout: null,
  values: {},
  lanes: [],
  panels: {},
  transport: {},
  errors: [],
  sound: { on: false, dropouts: 0, skipped: 0, latency: 0, chunks: 0 },
};
window.bench = bench;

// ---- sending edits ----

let pending = [];
let inflight = false;

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  let answer;
  try {
    answer = await response.json();
  } catch {
    answer = { error: `the server answered ${response.status}` };
  }
  if (answer.error) showError(answer.error);
  return answer;
}

function showError(text) {
  bench.errors.push(text);
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}

function edit(entry) {
  const last = pending[pending.length - 1];
  // Consecutive moves of one drag travel as one entry with all their points.
  if (entry.drag && last && last.drag === entry.drag) {
    last.points.push(...entry.points);
  } else {
    pending.push(entry);
  }
  flush();
}

async function flush() {
  if (inflight || pending.length === 0) return;
  inflight = true;
  const batch = pending;
  pending = [];
  try {
    const answer = await post('/api/edit', batch.length === 1 ? batch[0] : batch);
    // A refused batch applied nothing: send its entries alone, so only the wrong one is refused.
    if (answer.error && batch.length > 1) {
      bench.errors.pop();
      for (const entry of batch) await post('/api/edit', entry);
    }
  } catch (e) {
    showError(`edit not sent: ${e.message}`);
  } finally {
    inflight = false;
    if (pending.length) flush();
  }
}
window.benchEdit = edit;
window.benchIdle = () => !inflight && pending.length === 0;

// ---- values as the patch writes them ----

function formatValue(pin, value) {
  if (value === undefined) return '';
  if (pin.type === 'fsample') return `${(+value).toFixed(3)} V`;
  if (pin.type === 'enum') {
    const choice = (pin.choices || []).find((c) => c[1] === value);
    return choice ? choice[0] : String(value);
  }
  if (pin.type === 'float') return (+value).toPrecision(6);
  return String(value);
}

// ---- layout ----

function build(layout) {
  bench.layout = layout;
  bench.values = { ...layout.values };
  bench.panels = {};
  $('file').textContent = `wvhost serve: ${layout.file}`;
  $('description').textContent = layout.description || '';
  $('error').hidden = true;
  buildPanels(layout);
  buildControls(layout);
  buildLanes(layout);
  for (const [name, panel] of Object.entries(layout.panels || {})) drawPanel(name, panel);
  showTransport(layout.transport || {});
  $('sound-stats').textContent = layout.voice
    ? `voice: pitch ${layout.voice.pitch}, gate ${layout.voice.gate}` : 'no voice';
  voiceNext = null;
}

function buildPanels(layout) {
  const box = $('panels');
  box.replaceChildren();
  for (const inst of layout.instances) {
    if (!inst.panel) continue;
    const { width, height } = inst.panel;
    const figure = document.createElement('figure');
    const caption = document.createElement('figcaption');
    caption.textContent = `${inst.name} (${inst.deliverable}), ${width} x ${height}`;
    const canvas = document.createElement('canvas');
    canvas.className = 'panel';
    canvas.id = `panel-${inst.name}`;
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = `${width * SCALE}px`;
    canvas.style.height = `${height * SCALE}px`;
    attachMouse(canvas, inst.name, width, height);
    figure.append(caption, canvas);
    box.append(figure);
  }
}

// Mouse input in panel pixels: the same points a patch's timeline gives.
function attachMouse(canvas, name, width, height) {
  let down = false;
  const point = (e) => {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor(((e.clientX - r.left) / r.width) * width);
    const y = Math.floor(((e.clientY - r.top) / r.height) * height);
    return [Math.min(Math.max(x, 0), width - 1), Math.min(Math.max(y, 0), height - 1)];
  };
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    down = true;
    canvas.setPointerCapture(e.pointerId);
    edit({ press: name, point: point(e) });
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!down) return;
    const events = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
    const points = (events.length ? events : [e]).map(point);
    edit({ drag: name, points });
  });
  const up = (e) => {
    if (!down) return;
    down = false;
    edit({ release: name, point: point(e) });
  };
  canvas.addEventListener('pointerup', up);
  canvas.addEventListener('pointercancel', up);
}

function drawPanel(name, panel) {
  const canvas = $(`panel-${name}`);
  if (!canvas) return;
  const bytes = Uint8ClampedArray.from(atob(panel.rgba), (c) => c.charCodeAt(0));
  canvas.getContext('2d').putImageData(new ImageData(bytes, panel.width, panel.height), 0, 0);
  bench.panels[name] = (bench.panels[name] || 0) + 1;
}

// A control per pin the patch may set, made from the pin table.
function buildControls(layout) {
  const box = $('controls');
  box.replaceChildren();
  for (const inst of layout.instances) {
    const settable = inst.pins.filter((p) => p.settable);
    if (!settable.length) continue;
    const set = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.innerHTML = `${inst.name} <small>${inst.deliverable}</small>`;
    set.append(legend);
    for (const pin of settable) set.append(control(inst.name, pin));
    if (settable.some((p) => p.name === 'Randomise')) {
      const b = document.createElement('button');
      b.textContent = 'Randomise';
      b.addEventListener('click', () => edit({ randomise: inst.name }));
      set.append(b);
    }
    box.append(set);
  }
}

function control(instance, pin) {
  const key = `${instance}.${pin.name}`;
  const row = document.createElement('div');
  row.className = 'control';
  const label = document.createElement('label');
  label.textContent = pin.name;
  label.title = `${key}: ${pin.direction} ${pin.type}`;
  let input;
  let read;
  if (pin.type === 'enum') {
    input = document.createElement('select');
    for (const [name, value] of pin.choices || []) {
      const o = document.createElement('option');
      o.value = String(value);
      o.textContent = name;
      input.append(o);
    }
    read = () => Number(input.value);
  } else if (pin.type === 'bool') {
    input = document.createElement('input');
    input.type = 'checkbox';
    read = () => input.checked;
  } else if (pin.type === 'text') {
    input = document.createElement('input');
    input.type = 'text';
    read = () => input.value;
  } else {
    input = document.createElement('input');
    input.type = 'number';
    input.step = pin.type === 'int' ? '1' : 'any';
    // The text as typed: the server reads and checks it as a patch value.
    read = () => input.value;
  }
  input.id = `pin-${key}`;
  input.dataset.pin = key;
  label.htmlFor = input.id;
  input.addEventListener('change', () => edit({ set: key, value: read() }));
  const field = document.createElement('span');
  field.className = 'field';
  field.append(input);
  if (pin.type === 'fsample') {
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = 'V';
    field.append(unit);
  }
  row.append(label, field);
  showControl(input, pin, bench.values[key]);
  return row;
}

function showControl(input, pin, value) {
  if (value === undefined || document.activeElement === input) return;
  if (pin.type === 'bool') input.checked = !!value;
  else if (pin.type === 'fsample') input.value = String(+(+value).toFixed(4));
  else input.value = String(value);
}

function pinOf(key) {
  const dot = key.indexOf('.');
  const inst = bench.layout.instances.find((i) => i.name === key.slice(0, dot));
  return inst && inst.pins.find((p) => p.name === key.slice(dot + 1));
}

// ---- signals ----

function buildLanes(layout) {
  const box = $('signals');
  box.replaceChildren();
  const columns = Math.round((LANE_SECONDS * layout.sample_rate) / layout.column);
  bench.laneNext = null; // the frame the next columns should start at
  bench.lanes = layout.lanes.map((lane) => {
    const row = document.createElement('div');
    row.className = 'lane';
    const name = document.createElement('div');
    name.className = 'name';
    name.innerHTML = `${lane.name}<span class="value"></span>`;
    const canvas = document.createElement('canvas');
    canvas.width = columns;
    canvas.height = 44;
    row.append(name, canvas);
    box.append(row);
    return { ...lane, lo: [], hi: [], columns, canvas, label: name.querySelector('.value'),
      min: Infinity, max: -Infinity };
  });
}

function addSignals(signals) {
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
  g.fillStyle = '#ffa028';
  const offset = canvas.width - lane.lo.length;
  for (let i = 0; i < lane.lo.length; i++) {
    if (lane.hi[i] === undefined) continue;
    const top = y(lane.hi[i]);
    g.fillRect(offset + i, top, 1, Math.max(1, y(lane.lo[i]) - top));
  }
  g.fillStyle = '#8a93a3';
  g.font = '10px system-ui';
  g.fillText(laneValue(lane, lane.max), 2, 10);
  g.fillText(laneValue(lane, lane.min), 2, h - 2);
  const last = lane.hi[lane.hi.length - 1];
  if (last !== undefined) lane.label.textContent = laneValue(lane, last);
}

// ---- sound ----

let audio = null;
let voiceNext = null; // { time, frame }: where the next chunk joins the last

function playVoice(chunk) {
  if (!audio || !bench.layout) return;
  const rate = bench.layout.sample_rate;
  const raw = atob(chunk.samples);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const samples = new Float32Array(bytes.buffer);
  if (!samples.length) return;
  const now = audio.currentTime;
  const joins = voiceNext && voiceNext.frame === chunk.from;
  let start = joins ? voiceNext.time : now + SOUND_LEAD;
  if (joins && start < now) {
    // The queue ran dry while the patch played on: a gap in the sound.
    bench.sound.dropouts++;
    start = now + SOUND_LEAD;
  }
  if (start - now > SOUND_MAX_AHEAD) {
    bench.sound.skipped++;
    // Left out: the queue keeps its length and the next chunk joins where this one would have.
    voiceNext = { time: start, frame: chunk.from + samples.length };
    return;
  }
  const buffer = audio.createBuffer(1, samples.length, rate);
  buffer.copyToChannel(samples, 0);
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.start(start);
  voiceNext = { time: start + samples.length / rate, frame: chunk.from + samples.length };
  bench.sound.chunks++;
  bench.sound.latency = voiceNext.time - now + (audio.outputLatency || audio.baseLatency || 0);
  showSound();
}

function showSound() {
  const s = bench.sound;
  $('sound-stats').textContent =
    `latency ${(s.latency * 1000).toFixed(0)} ms · drop-outs ${s.dropouts} · skipped ${s.skipped}`;
}

$('sound-on').addEventListener('click', async () => {
  if (!audio) {
    audio = new AudioContext({ latencyHint: 'interactive' });
  }
  if (bench.sound.on) {
    await audio.suspend();
    bench.sound.on = false;
    $('sound-on').textContent = 'Sound on';
    $('sound-on').classList.remove('on');
  } else {
    await audio.resume();
    bench.sound.on = true;
    voiceNext = null;
    $('sound-on').textContent = 'Sound off';
    $('sound-on').classList.add('on');
  }
});

// ---- transport, save ----

function showTransport(t) {
  bench.transport = t;
  if (!bench.layout || t.frame === undefined) return;
  $('clock').textContent = `${(t.frame / bench.layout.sample_rate).toFixed(3)} s`;
  $('play').classList.toggle('on', !!t.playing);
  $('pause').classList.toggle('on', !t.playing);
  $('status').textContent = `frame ${t.frame} · ${t.speed}× · late ${t.late}` +
    (t.warnings ? ` · host warnings ${t.warnings}` : '');
  $('speed').value = String(t.speed);
}

const transport = (body) => post('/api/transport', body);
$('play').addEventListener('click', () => transport({ transport: 'play' }));
$('pause').addEventListener('click', () => transport({ transport: 'pause' }));
$('step').addEventListener('click', () => transport({ transport: 'step' }));
$('restart').addEventListener('click', () => transport({ transport: 'restart' }));
$('speed').addEventListener('change', () => transport({ speed: Number($('speed').value) }));

$('save').addEventListener('click', async () => {
  // Edits still on their way belong to the run that is saved.
  while (!window.benchIdle()) await new Promise((r) => setTimeout(r, 10));
  const answer = await post('/api/save', {});
  if (answer.error) return;
  bench.saved = answer;
  const blob = new Blob([JSON.stringify(answer.patch, null, 2) + '\n'], { type: 'application/json' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = 'live.json';
  link.textContent = 'download live.json';
  $('saved').replaceChildren(`saved ${answer.files.length} files in ${answer.folder} · `, link);
});

// ---- the stream ----

function update(u) {
  if (!bench.layout) return;
  if (u.transport) showTransport(u.transport);
  if (u.values) {
    Object.assign(bench.values, u.values);
    for (const [key, value] of Object.entries(u.values)) {
      const input = document.getElementById(`pin-${key}`);
      const pin = pinOf(key);
      if (input && pin) showControl(input, pin, value);
    }
  }
  if (u.panels) for (const [name, panel] of Object.entries(u.panels)) drawPanel(name, panel);
  if (u.signals) addSignals(u.signals);
  if (u.audio && bench.sound.on) playVoice(u.audio);
  bench.updates = (bench.updates || 0) + 1;
}

const events = new EventSource('/api/events');
events.addEventListener('layout', (e) => build(JSON.parse(e.data)));
events.addEventListener('update', (e) => update(JSON.parse(e.data)));
events.addEventListener('error', () => {
  if (events.readyState === EventSource.CLOSED) showError('the connection to wvhost serve is closed');
});
