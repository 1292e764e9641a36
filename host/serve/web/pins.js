// A control per pin the patch may set, made from the pin table: a list of choice names for an
// enumeration, a number of volts for a sample pin, a box for bool pins, text for text pins.
import { bench, $, el, edit } from './state.js';

export function buildControls(layout) {
  const box = $('controls');
  box.replaceChildren();
  for (const inst of layout.instances) {
    const settable = inst.pins.filter((p) => p.settable);
    if (!settable.length) continue;
    const set = el('fieldset', {},
      el('legend', {}, `${inst.name} `, el('small', {}, inst.deliverable)));
    for (const pin of settable) set.append(control(inst.name, pin));
    if (settable.some((p) => p.name === 'Randomise')) {
      set.append(el('button', { textContent: 'Randomise', onclick: () => edit({ randomise: inst.name }) }));
    }
    box.append(set);
  }
}

function control(instance, pin) {
  const key = `${instance}.${pin.name}`;
  let input;
  let read;
  if (pin.type === 'enum') {
    input = el('select', {}, ...(pin.choices || []).map(([name, value]) =>
      el('option', { value: String(value) }, name)));
    read = () => Number(input.value);
  } else if (pin.type === 'bool') {
    input = el('input', { type: 'checkbox' });
    read = () => input.checked;
  } else if (pin.type === 'text') {
    input = el('input', { type: 'text' });
    read = () => input.value;
  } else {
    input = el('input', { type: 'number', step: pin.type === 'int' ? '1' : 'any' });
    // The text as typed: the server reads and checks it as a patch value.
    read = () => input.value;
  }
  input.id = `pin-${key}`;
  input.dataset.pin = key;
  input.addEventListener('change', () => edit({ set: key, value: read() }));
  const label = el('label', { htmlFor: input.id, title: `${key}: ${pin.direction} ${pin.type}` }, pin.name);
  const field = el('span', { className: 'field' }, input,
    pin.type === 'fsample' ? el('span', { className: 'unit' }, 'V') : null);
  showControl(input, pin, bench.values[key]);
  return el('div', { className: 'control' }, label, field);
}

export function showControl(input, pin, value) {
  if (value === undefined || document.activeElement === input) return;
  if (pin.type === 'bool') input.checked = !!value;
  else if (pin.type === 'fsample') input.value = String(+(+value).toFixed(4));
  else input.value = String(value);
}
