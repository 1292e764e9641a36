// A card's pins, one row each: a control for a pin the patch may set (a list of choice names for
// an enumeration, volts for a sample pin, a box for a bool pin, text otherwise), the live value
// of the others, the connections at both ends, and a watch on an output that no lane shows.
// Private pins are shown, never offered for editing. A refused value is shown beside its control,
// in the loader's words, until that control's next edit is accepted.
import { bench, el, edit, post, formatValue } from './state.js';

// The rows of an instance's pins; `laneOf(key)` answers the lane showing a pin, if any.
export function pinRows(inst, laneOf) {
  return inst.pins.map((pin) => pinRow(inst, pin, laneOf(`${inst.name}.${pin.name}`)));
}

const editable = (pin) => pin.settable && !pin.private;

function pinRow(inst, pin, lane) {
  const key = `${inst.name}.${pin.name}`;
  const row = el('div', { className: 'pin', dataset: { key } });
  const title = `${key}: ${pin.direction} ${pin.type}${pin.private ? ', private' : ''}`;
  if (editable(pin)) {
    const { input, field } = control(key, pin, row);
    row.append(el('label', { htmlFor: input.id, title }, pin.name), field, wires(pin) ?? el('span'));
  } else {
    const className = ['live', pin.type === 'text' ? 'text' : null, pin.private ? 'readonly' : null]
      .filter(Boolean).join(' ');
    const live = el('span', { className, dataset: { live: key } });
    if (lane) {
      live.prepend(el('span', { className: 'swatch', style: { background: lane.colour } }));
    }
    row.append(el('span', { className: 'name', title }, pin.name),
      el('span', { className: 'field' }, live, wires(pin)), watchButton(key, pin, lane));
  }
  return row;
}

// "<- clock.Clock" for a connected input, "-> a.In, b.In" for an output that feeds others.
function wires(pin) {
  const text = pin.from ? `\u2190 ${pin.from}` : pin.to ? `\u2192 ${pin.to.join(', ')}` : '';
  return text ? el('span', { className: 'wire', title: text }, text) : null;
}

function watchButton(key, pin, lane) {
  if (pin.direction !== 'out' || pin.type === 'text' || (lane && !lane.watch)) return el('span');
  const watching = !!lane;
  const button = el('button', {
    className: 'watch', dataset: { watch: key },
    title: watching ? 'Take the lane away' : 'Show this pin in a lane (the patch is not changed)',
    onclick: () => post('/api/watch', watching ? { unwatch: key } : { watch: key }),
  }, watching ? 'unwatch' : 'watch');
  if (!watching) return button;
  // A watch is left out of a save unless asked: then the save records the pin as the patch's own
  // recorded signals are.
  const record = el('input', {
    type: 'checkbox', checked: !!lane.record, dataset: { record: key },
    onchange: () => post('/api/watch', { watch: key, record: record.checked }),
  });
  return el('span', { className: 'watch' }, button,
    el('label', { title: 'Record this pin when the run is saved' }, record, 'rec'));
}

function control(key, pin, row) {
  let input;
  let read;
  if (pin.type === 'enum') {
    input = el('select', {}, ...(pin.choices || []).map(([name, value]) =>
      el('option', { value: String(value) }, name)));
    read = () => Number(input.value);
  } else if (pin.type === 'bool') {
    input = el('input', { type: 'checkbox' });
    read = () => input.checked;
  } else {
    // Numbers too are sent as typed: the server reads and checks the text as a patch value, and
    // a refusal quotes it.
    input = el('input', { type: 'text', spellcheck: false });
    if (pin.type !== 'text') {
      input.className = 'number';
      input.inputMode = pin.type === 'int' ? 'numeric' : 'decimal';
    }
    read = () => input.value;
  }
  input.id = `pin-${key}`;
  input.dataset.pin = key;
  input.addEventListener('change', () => {
    const typed = read();
    edit({ set: key, value: typed }, (answer) => showRefusal(row, key, typed, answer));
  });
  const field = el('span', { className: 'field' }, input,
    pin.type === 'fsample' ? el('span', { className: 'unit' }, 'V') : null);
  showControl(input, pin, bench.values[key]);
  return { input, field };
}

function showRefusal(row, key, typed, answer) {
  row.querySelector('.pin-error')?.remove();
  if (!answer.error) return;
  let words = answer.message || answer.error;
  const quoted = typeof typed === 'string' ? `'${typed}'` : JSON.stringify(typed);
  if (!words.includes(quoted)) words = `${quoted}: ${words}`;
  row.append(el('div', { className: 'pin-error', role: 'alert', dataset: { errorFor: key } }, words));
}

export function showControl(input, pin, value) {
  if (value === undefined || document.activeElement === input) return;
  if (pin.type === 'bool') input.checked = !!value;
  else if (pin.type === 'fsample') input.value = String(+(+value).toFixed(4));
  else input.value = String(value);
}

export function showLive(span, pin, value) {
  const text = formatValue(pin, value);
  const node = span.lastChild && span.lastChild.nodeType === Node.TEXT_NODE ? span.lastChild : null;
  if (node) node.textContent = text;
  else span.append(text);
  span.title = text;
}
