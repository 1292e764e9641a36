// The editors' panels: a canvas per instance whose editor draws, painted with the pixels the
// server sends, and the mouse on it sent back as the points a patch's timeline gives.
import { bench, $, el, edit } from './state.js';

// A panel's canvas at its own size (a narrow window shrinks it; the mouse follows).
export function makePanel(inst) {
  const { width, height } = inst.panel;
  const canvas = el('canvas', {
    className: 'panel', id: `panel-${inst.name}`, width, height,
    style: { width: `${width}px` },
    title: `${inst.name}: ${width} x ${height} panel pixels`,
  });
  attachMouse(canvas, inst.name, width, height);
  return canvas;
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

export function drawPanel(name, panel) {
  const canvas = $(`panel-${name}`);
  if (!canvas) return;
  const bytes = Uint8ClampedArray.from(atob(panel.rgba), (c) => c.charCodeAt(0));
  canvas.getContext('2d').putImageData(new ImageData(bytes, panel.width, panel.height), 0, 0);
  bench.panels[name] = (bench.panels[name] || 0) + 1;
}
