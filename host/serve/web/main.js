// The page of `wvhost serve`: shows what the server streams (panels, pin values, signals, the
// voice) and sends edits back as timeline entries without a time; the server applies them at the
// next block.
import { bench, $, pinOf, showError } from './state.js';
import { buildPanels, drawPanel } from './panels.js';
import { buildControls, showControl } from './pins.js';
import { buildLanes, addSignals } from './lanes.js';
import { showTransport, attachTransport } from './transport.js';
import { resetVoice, playVoice, attachSound } from './sound.js';

function build(layout) {
  bench.layout = layout;
  bench.values = { ...layout.values };
  $('file').textContent = `wvhost serve: ${layout.file}`;
  $('description').textContent = layout.description || '';
  $('error').hidden = true;
  buildPanels(layout);
  buildControls(layout);
  buildLanes(layout);
  for (const [name, panel] of Object.entries(layout.panels || {})) drawPanel(name, panel);
  showTransport(layout.transport || {});
  resetVoice(layout);
}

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
  if (u.audio) playVoice(u.audio);
  bench.updates = (bench.updates || 0) + 1;
}

attachTransport();
attachSound();

const events = new EventSource('/api/events');
events.addEventListener('layout', (e) => build(JSON.parse(e.data)));
events.addEventListener('update', (e) => update(JSON.parse(e.data)));
events.addEventListener('error', () => {
  if (events.readyState === EventSource.CLOSED) showError('the connection to wvhost serve is closed');
});
