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
  // Exactly one of the two is current.
  for (const [id, current] of [['play', !!t.playing], ['pause', !t.playing]]) {
    $(id).classList.toggle('on', current);
    $(id).setAttribute('aria-pressed', String(current));
  }
  $('status').textContent = `${t.speed}\u00d7` + (t.late ? ` \u00b7 late ${t.late}` : '') +
    (t.warnings ? ` \u00b7 host warnings ${t.warnings}` : '') +
    (t.spool_limit ? ` \u00b7 recorded ${size(t.spool)} of ${size(t.spool_limit)}` : '');
  $('speed').value = String(t.speed);
}

const transport = (body) => post('/api/transport', body);

function step() {
  const seconds = Number($('step-length').value);
  transport(seconds > 0 ? { transport: 'step', seconds } : { transport: 'step' });
}

export function attachTransport() {
  $('play').addEventListener('click', () => transport({ transport: 'play' }));
  $('pause').addEventListener('click', () => transport({ transport: 'pause' }));
  $('step').addEventListener('click', step);
  $('restart').addEventListener('click', () => transport({ transport: 'restart' }));
  $('speed').addEventListener('change', () => transport({ speed: Number($('speed').value) }));
  $('save').addEventListener('click', save);
  // Space plays and pauses, except where it types or presses what has the focus.
  // A focused button keeps Enter; Space is the transport's.
  const typing = (t) => t instanceof HTMLInputElement || t instanceof HTMLSelectElement ||
    t instanceof HTMLTextAreaElement || t.isContentEditable;
  document.addEventListener('keydown', (e) => {
    if (e.key !== ' ' || e.ctrlKey || e.altKey || e.metaKey || typing(e.target)) return;
    e.preventDefault();
    if (!e.repeat) transport({ transport: bench.transport.playing ? 'pause' : 'play' });
  });
  document.addEventListener('keyup', (e) => {
    if (e.key === ' ' && !typing(e.target)) e.preventDefault();
  });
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
