// What the page knows and shares between its parts: the layout the server sent, the values of
// the pins, and the edits on their way. Everything the tests read lives in `bench` (window.bench).
// Names a module or a patch supplies are put on the page as text, never as markup: see el().

export const bench = {
  layout: null,
  values: {},
  lanes: [],
  panels: {},
  transport: {},
  errors: [],
  sound: { on: false, dropouts: 0, skipped: 0, latency: 0, chunks: 0 },
  cost: null, // ns per frame of each instance and of the whole patch
};
window.bench = bench;

export const $ = (id) => document.getElementById(id);

// An element with properties and children; strings become text nodes, so no name is ever read
// as markup.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'style') Object.assign(node.style, value);
    else node[key] = value;
  }
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

// A colour of the stylesheet, by its custom property ("--trace-0").
export function cssColour(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// Posts a message; answers the server's answer. Errors are shown in the banner unless `quiet`
// (a control shows its own beside it).
export async function post(path, body, { quiet = false } = {}) {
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
  if (answer.error) {
    bench.errors.push(answer.error);
    if (!quiet) showError(answer.error);
  } else {
    $('error').hidden = true;
  }
  return answer;
}

export function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}

// ---- sending edits ----
// Edits leave in the order they were made, one request at a time; what piles up meanwhile goes
// in the next request, so a fast mouse loses no point. An edit may come with a function that
// hears its own answer (a control shows a refusal beside itself); its errors then stay out of
// the banner.

let pending = [];
let inflight = false;

export function edit(entry, answered = null) {
  const last = pending[pending.length - 1];
  // Consecutive moves of one drag travel as one entry with all their points.
  if (entry.drag && last && last.entry.drag === entry.drag && !answered && !last.answered) {
    last.entry.points.push(...entry.points);
  } else {
    pending.push({ entry, answered });
  }
  flush();
}

async function send(items) {
  const quiet = items.every((i) => i.answered);
  const answer = await post('/api/edit', items.length === 1 ? items[0].entry : items.map((i) => i.entry),
    { quiet });
  return answer;
}

async function flush() {
  if (inflight || pending.length === 0) return;
  inflight = true;
  const batch = pending;
  pending = [];
  try {
    const answer = await send(batch);
    if (answer.error && batch.length > 1) {
      // A refused batch applied nothing: send its entries alone, so only the wrong one is refused.
      bench.errors.pop();
      $('error').hidden = true;
      for (const item of batch) {
        const alone = await send([item]);
        if (item.answered) item.answered(alone);
      }
    } else {
      for (const item of batch) if (item.answered) item.answered(answer);
    }
  } catch (e) {
    showError(`edit not sent: ${e.message}`);
  } finally {
    inflight = false;
    if (pending.length) flush();
  }
}
window.benchEdit = (entry) => edit(entry);
window.benchIdle = () => !inflight && pending.length === 0;

// ---- values as the patch writes them ----

export function formatValue(pin, value) {
  if (value === undefined || value === null) return '';
  if (pin.type === 'fsample') return `${(+value).toFixed(3)} V`;
  if (pin.type === 'enum') {
    const choice = (pin.choices || []).find((c) => c[1] === value);
    return choice ? choice[0] : String(value);
  }
  if (pin.type === 'float') return (+value).toPrecision(6);
  return String(value);
}

export function pinOf(key) {
  const dot = key.indexOf('.');
  const inst = bench.layout.instances.find((i) => i.name === key.slice(0, dot));
  return inst && inst.pins.find((p) => p.name === key.slice(dot + 1));
}
