// The page of `wvhost serve`: shows what the server streams (panels, pin values, signals, the
// voice, what each instance costs) and sends edits back as timeline entries without a time; the
// server applies them at the next block.
import { bench, $, showError } from './state.js';
import { drawPanel } from './panels.js';
import { buildCards, showValues, showCosts } from './cards.js';
import { buildLanes, addSignals, attachScope, laneOf, followTransport } from './lanes.js';
import { showTransport, attachTransport } from './transport.js';
import { resetVoice, playVoice, attachSound } from './sound.js';

function build(layout) {
  // The same session laid out again (a watch came or went) keeps what the lanes hold; a new or
  // restarted one starts empty.
  const same = bench.layout && layout.transport && bench.transport.frame !== undefined &&
    layout.transport.frame >= bench.transport.frame && layout.file === bench.layout.file;
  bench.layout = layout;
  bench.values = { ...layout.values };
  if (!same) bench.cost = null;
  $('file').textContent = `wvhost serve: ${layout.file}`;
  $('description').textContent = layout.description || '';
  $('error').hidden = true;
  buildLanes(layout, same);
  buildCards(layout, laneOf);
  for (const [name, panel] of Object.entries(layout.panels || {})) drawPanel(name, panel);
  showTransport(layout.transport || {});
  if (layout.cost) showCosts(layout.cost);
  resetVoice(layout);
}

function update(u) {
  if (!bench.layout) return;
  if (u.transport) {
    showTransport(u.transport);
    followTransport(u.transport.playing);
  }
  if (u.values) {
    Object.assign(bench.values, u.values);
    showValues(u.values);
  }
  if (u.panels) for (const [name, panel] of Object.entries(u.panels)) drawPanel(name, panel);
  if (u.signals) addSignals(u.signals);
  if (u.cost) showCosts(u.cost);
  if (u.audio) playVoice(u.audio);
  bench.updates = (bench.updates || 0) + 1;
}

attachTransport();
attachSound();
attachScope();

const events = new EventSource('/api/events');
events.addEventListener('layout', (e) => build(JSON.parse(e.data)));
events.addEventListener('update', (e) => update(JSON.parse(e.data)));
events.addEventListener('error', () => {
  if (events.readyState === EventSource.CLOSED) showError('the connection to wvhost serve is closed');
});
