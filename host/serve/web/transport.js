// Play, pause, step, restart and speed; the clock and the save of the run so far.
import { bench, $, el, post } from './state.js';

// Bytes as the page shows them: "12.3 MB", "1.2 GB".
function size(bytes) {
  const mb = bytes / (1024 * 1024);
  return mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${mb.toFixed(1)} MB`;
}

export function showTransport(t) {
  bench.transport = t;
  if (!bench.layout || t.frame === undefined) return;
  $('clock').textContent = `${(t.frame / bench.layout.sample_rate).toFixed(3)} s`;
  $('play').classList.toggle('on', !!t.playing);
  $('pause').classList.toggle('on', !t.playing);
  $('status').textContent = `frame ${t.frame} · ${t.speed}× · late ${t.late}` +
    (t.warnings ? ` · host warnings ${t.warnings}` : '') +
    (t.spool_limit ? ` · recorded ${size(t.spool)} of ${size(t.spool_limit)}` : '');
  $('speed').value = String(t.speed);
}

const transport = (body) => post('/api/transport', body);

export function attachTransport() {
  $('play').addEventListener('click', () => transport({ transport: 'play' }));
  $('pause').addEventListener('click', () => transport({ transport: 'pause' }));
  $('step').addEventListener('click', () => transport({ transport: 'step' }));
  $('restart').addEventListener('click', () => transport({ transport: 'restart' }));
  $('speed').addEventListener('change', () => transport({ speed: Number($('speed').value) }));
  $('save').addEventListener('click', save);
}

async function save() {
  // Edits still on their way belong to the run that is saved.
  while (!window.benchIdle()) await new Promise((r) => setTimeout(r, 10));
  const answer = await post('/api/save', {});
  if (answer.error) return;
  bench.saved = answer;
  const blob = new Blob([JSON.stringify(answer.patch, null, 2) + '\n'], { type: 'application/json' });
  const link = el('a', { href: URL.createObjectURL(blob), download: 'live.json' }, 'download live.json');
  // A save keeps the patch files even when the signals cannot all be written; it says so.
  const warning = answer.warning ? ` (${answer.warning})` : '';
  $('saved').replaceChildren(`saved ${answer.files.length} files in ${answer.folder}${warning} · `,
    link);
}
