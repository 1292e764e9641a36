// One card per instance, named as in the patch: its panel (where its editor draws one), its pins
// and what its process calls cost. Cards with panels come first, above the signals, so that the
// panels and the lanes they change are in view together; the other cards follow the signals.
import { bench, $, el, edit } from './state.js';
import { makePanel } from './panels.js';
import { pinRows, showControl, showLive } from './pins.js';

export function buildCards(layout, laneOf) {
  $('panel-cards').replaceChildren();
  $('cards').replaceChildren();
  bench.panels = {};
  for (const inst of layout.instances) {
    const box = $(inst.panel ? 'panel-cards' : 'cards');
    const randomise = inst.pins.find((p) => p.name === 'Randomise' && p.settable && !p.private);
    const header = el('header', {},
      el('h3', {}, inst.name),
      el('span', { className: 'deliverable', title: inst.deliverable }, inst.deliverable),
      el('span', { className: 'cost', dataset: { cost: inst.name }, title: 'process time per frame and of real time' }, '\u2014'),
      randomise ? el('button', { textContent: 'Randomise', onclick: () => edit({ randomise: inst.name }) }) : null);
    box.append(el('article', { className: 'card', id: `card-${inst.name}`, dataset: { instance: inst.name } },
      header, inst.panel ? makePanel(inst) : null, ...pinRows(inst, laneOf)));
  }
  showValues(bench.values);
  if (bench.cost) showCosts(bench.cost);
}

export function showValues(values) {
  for (const [key, value] of Object.entries(values)) {
    const pin = pinOf(key);
    if (!pin) continue;
    const input = document.getElementById(`pin-${key}`);
    if (input) showControl(input, pin, value);
    const live = document.querySelector(`[data-live="${CSS.escape(key)}"]`);
    if (live) showLive(live, pin, value);
  }
}

// ns per frame, and the share of real time at the patch's rate.
export function costText(ns) {
  const share = (ns * bench.layout.sample_rate) / 1e9 * 100;
  const shown = ns >= 100 ? ns.toFixed(0) : ns.toFixed(1);
  return `${shown} ns/frame \u00b7 ${share < 0.1 ? share.toFixed(3) : share.toFixed(2)} %`;
}

export function showCosts(cost) {
  bench.cost = cost;
  for (const [name, ns] of Object.entries(cost.instances)) {
    const span = document.querySelector(`[data-cost="${CSS.escape(name)}"]`);
    if (span) span.textContent = costText(ns);
  }
  $('patch-cost').textContent = `patch ${costText(cost.total)}`;
}

function pinOf(key) {
  const dot = key.indexOf('.');
  const inst = bench.layout.instances.find((i) => i.name === key.slice(0, dot));
  return inst && inst.pins.find((p) => p.name === key.slice(dot + 1));
}
