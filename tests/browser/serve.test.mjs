// The page of `wvhost serve` in headless chromium: it shows the demo patch, its panels are the
// pictures `wvhost run` paints, mouse and pin controls reach the modules, a saved live run replays
// offline to the same files, and requests from elsewhere are refused.
//
//   WVHOST=build/release/bin/wvhost node --test serve.test.mjs
// CHROMIUM names the browser (default: chromium on PATH); SCREENSHOT=file.png keeps a picture of
// the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const wvhost = path.resolve(process.env.WVHOST || path.join(root, 'build/release/bin/wvhost'));
const demo = path.join(root, 'patches/demo.json');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wvhost-serve-'));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('chromium is not installed (apt-get install chromium), or set CHROMIUM');
}

let browser;
before(async () => {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
    `--user-data-dir=${fs.mkdtempSync(path.join(work, 'profile-'))}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), args, headless: true,
    protocolTimeout: 60000 });
});
after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A server of its own for each test, on a free port; the page is ready once it shows `panels`
// panels.
async function serve(t, { patch = demo, panels = 3 } = {}) {
  const saves = fs.mkdtempSync(path.join(work, 'saves-'));
  const child = spawn(wvhost, ['serve', patch, '--port', '0', '--save-dir', saves],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => child.kill('SIGTERM'));
  const url = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`wvhost serve exited with ${code}`)));
  });
  const page = await browser.newPage();
  t.after(() => page.close());
  // Room for every panel without scrolling: the mouse is aimed at what is on screen.
  await page.setViewport({ width: 1500, height: 1300 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction((n) => window.bench?.layout && Object.keys(window.bench.panels).length === n,
    {}, panels);
  t.after(() => assert.deepEqual(errors, [], 'the page threw'));
  return { url, page, saves, child };
}

const post = (url, what, body, headers = {}) => fetch(new URL(`api/${what}`, url), {
  method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body),
}).then(async (r) => ({ status: r.status, body: await r.json() }));

const clock = (page) => page.evaluate(() => window.bench.transport.frame);

async function transport(page, what) {
  await page.click(`#${what}`);
  await page.waitForFunction((w) => window.bench.transport.playing === (w === 'play'), {}, what);
}

// Plays until the patch clock passes `frame`, then pauses.
async function playUntil(page, frame) {
  await transport(page, 'play');
  await page.waitForFunction((f) => window.bench.transport.frame >= f, { timeout: 60000 }, frame);
  await transport(page, 'pause');
}

// Waits until the edits are applied and the server has published what they did.
async function settle(page) {
  await page.waitForFunction(() => window.benchIdle());
  const updates = await page.evaluate(() => window.bench.updates);
  await page.waitForFunction((u) => window.bench.updates > u + 2, {}, updates);
}

// Types into a pin's text field as a user does, and leaves it (which sends the edit).
async function typeInto(page, key, text) {
  const field = `input[data-pin="${key}"]`;
  await page.$eval(field, (i) => { i.value = ''; i.focus(); });
  await page.type(field, text);
  await page.$eval(field, (i) => { i.dispatchEvent(new Event('change')); i.blur(); });
}

async function clickPanel(page, name, x, y) {
  const box = await (await page.$(`#panel-${name}`)).boundingBox();
  const width = await page.$eval(`#panel-${name}`, (c) => c.width);
  const scale = box.width / width;
  // The middle of panel pixel (x, y).
  await page.mouse.click(box.x + (x + 0.5) * scale, box.y + (y + 0.5) * scale);
}

async function save(page) {
  const before = await page.evaluate(() => window.bench.saved?.folder);
  await page.click('#save');
  await page.waitForFunction((b) => window.bench.saved && window.bench.saved.folder !== b, {}, before);
  return page.evaluate(() => window.bench.saved);
}

function replay(folder) {
  const out = path.join(folder, 'replayed');
  execFileSync(wvhost, ['run', path.join(folder, 'live.json'), '--out', out, '--no-progress']);
  return out;
}

// The float channels of a signals.wav, by channel.
function readSignals(file) {
  const b = fs.readFileSync(file);
  let i = 12;
  let channels = 0;
  while (i < b.length) {
    const id = b.toString('ascii', i, i + 4);
    const n = b.readUInt32LE(i + 4);
    if (id === 'fmt ') channels = b.readUInt16LE(i + 10);
    if (id === 'data') {
      const all = new Float32Array(b.buffer.slice(b.byteOffset + i + 8, b.byteOffset + i + 8 + n));
      return Array.from({ length: channels }, (_, c) => all.filter((_, k) => k % channels === c));
    }
    i += 8 + n + (n & 1);
  }
  throw new Error(`${file}: no data`);
}

test('the page shows the demo patch: panels, a control per settable pin, named lanes', async (t) => {
  const { page } = await serve(t);
  const layout = await page.evaluate(() => window.bench.layout);
  assert.equal(layout.file, 'demo.json');
  assert.deepEqual(await page.$$eval('canvas.panel', (cs) => cs.map((c) => [c.id, c.width, c.height])),
    [['panel-notes', 320, 156], ['panel-lengths', 320, 160], ['panel-gates', 320, 48]]);
  // Controls come from the pin tables: an enumeration is a list of its choice names, a sample
  // pin a number of volts, a connected input has none.
  assert.deepEqual(await page.$$eval('select[data-pin="counter.Mode"] option', (os) => os.map((o) => o.textContent)),
    ['Off', 'Forward', 'Back', 'Fwd+Back', 'Random']);
  assert.equal(await page.$eval('select[data-pin="counter.Mode"]', (s) => s.value), '1');
  assert.equal(await page.$eval('input[data-pin="clock.Tempo"]', (i) => i.value), '120');
  assert.equal(await page.$('[data-pin="counter.Clock"]'), null);
  assert.equal(await page.$eval('input[data-pin="notes.Seed"]', (i) => i.inputMode), 'numeric');
  // Private pins are shown, not offered for editing.
  for (const key of ['lengths.Val from DSP', 'lengths.gui_com_pin']) {
    assert.equal(await page.$(`[data-pin="${key}"]`), null, key);
    assert.notEqual(await page.$(`[data-live="${key}"]`), null, key);
  }
  assert.deepEqual(layout.lanes.map((l) => l.name), ['clock.Clock', 'clock.Gate Ramp', 'counter.Count',
    'seq.Out', 'lengths.Output', 'ratchets.Out', 'gate.Gate']);
  // The signals scroll while the patch plays, in volts.
  await playUntil(page, 44100);
  await page.waitForFunction(() => window.bench.lanes[2].hi.length > 50);
  const count = await page.$eval('.lane:nth-child(3) .value', (e) => e.textContent);
  assert.match(count, /^\d+\.\d\d V$/);
  // The page shows how much of the recorded values the session keeps, and its bound (for the
  // demo the most frames its signals.wav holds).
  assert.match(await page.$eval('#status', (e) => e.textContent), / · recorded \d+\.\d MB of 4\.0 GB$/);
  if (process.env.SCREENSHOT) {
    await page.setViewport({ width: 1280, height: 900 });
    await page.click('#play');
    await new Promise((r) => setTimeout(r, 4500));
    await transport(page, 'pause');
    await page.screenshot({ path: process.env.SCREENSHOT, fullPage: true });
  }
});

test('a live run with mouse edits and a pin change replays offline to the same files and panels', async (t) => {
  const { page } = await serve(t);
  await playUntil(page, 30000);
  // A drag over the lengths panel, a flood of moves, and a control change, while it plays.
  await transport(page, 'play');
  const box = await (await page.$('#panel-lengths')).boundingBox();
  await page.mouse.move(box.x + 15, box.y + 30);
  await page.mouse.down();
  for (let i = 0; i < 300; i++) {
    await page.mouse.move(box.x + 15 + (i % 60) * 10, box.y + 30 + (i % 7) * 40);
  }
  await page.mouse.up();
  await page.select('select[data-pin="clock.Division"]', await page.$eval('select[data-pin="clock.Division"]',
    (s) => [...s.options].find((o) => o.textContent === '1/16').value));
  await settle(page);
  await transport(page, 'pause');
  await settle(page);
  const saved = await save(page);
  const drags = saved.patch.timeline.filter((a) => a.drag === 'lengths' && a.time > 0.6);
  assert.ok(drags.length >= 300, `every move is kept (${drags.length})`);
  assert.ok(saved.patch.timeline.some((a) => a.set === 'clock.Division'));

  const out = replay(saved.folder);
  for (const file of ['signals.wav', 'voice.wav']) {
    assert.ok(fs.readFileSync(path.join(saved.folder, file)).equals(fs.readFileSync(path.join(out, file))),
      `${file} of the replay equals the live run's`);
  }
  // Every canvas holds the pixels the offline render paints for the same state.
  for (const name of ['notes', 'lengths', 'gates']) {
    const png = PNG.sync.read(fs.readFileSync(path.join(out, `panel-${name}.png`)));
    const shown = await page.$eval(`#panel-${name}`, (c) =>
      Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data));
    assert.equal(shown.length, png.data.length);
    const differ = shown.findIndex((v, i) => v !== png.data[i]);
    assert.equal(differ, -1, `panel ${name} differs at pixel ${differ >> 2}`);
  }
});

test('a click on a gate-row cell changes the cell, the Array text and the sequence played', async (t) => {
  const { page } = await serve(t);
  await playUntil(page, 30000); // past the patch's own clicks at 0.2 to 0.5 s
  const before = await page.evaluate(() => window.bench.values['gates.Array']);
  const pixelsOf = () => page.$eval('#panel-gates', (c) =>
    Array.from(c.getContext('2d').getImageData(100, 10, 20, 28).data).join());
  const pixels = await pixelsOf();
  await clickPanel(page, 'gates', 110, 24); // the middle of the sixth column
  await settle(page);
  const after = await page.evaluate(() => window.bench.values['gates.Array']);
  const cells = (s) => s.split(',').filter((c) => c !== '');
  assert.equal(cells(before)[5], '0');
  assert.deepEqual(cells(after), cells(before).map((c, i) => (i === 5 ? '1' : c)));
  assert.notEqual(await pixelsOf(), pixels, 'the cell is drawn anew');
  const clicked = await clock(page);

  // The array-to-sequence module plays the new cell on step 6.
  await transport(page, 'play');
  await page.select('#speed', '8');
  await page.waitForFunction((f) => window.bench.transport.frame > f + 44100 * 4.5, { timeout: 60000 }, clicked);
  await transport(page, 'pause');
  const saved = await save(page);
  const [, , count, , , ratchets] = readSignals(path.join(saved.folder, 'signals.wav'));
  let heard = 0;
  for (let f = clicked; f < count.length; f++) {
    if (Math.abs(count[f] - 0.6) < 1e-6) {
      assert.equal(ratchets[f], 1, `ratchets.Out at frame ${f}`);
      heard++;
    }
  }
  assert.ok(heard > 1000, 'step 6 came round');
});

test('a pin control sets the module input; a wrong value shows an error and changes nothing', async (t) => {
  const { page } = await serve(t);
  await page.select('select[data-pin="counter.End"]', '4');
  await settle(page);
  assert.equal(await page.evaluate(() => window.bench.values['counter.End']), 4);
  await playUntil(page, 44100 * 3);
  // The counter now turns at step 4: its count never passes 0.4 (4 volts).
  const highest = await page.evaluate(() => Math.max(...window.bench.lanes[2].hi));
  assert.ok(Math.abs(highest - 0.4) < 1e-6, `highest count ${highest}`);

  // A refused value: the words beside its control quote what was typed, with no JSON pointer,
  // and stay until that control's next edit is accepted.
  const tempo = await page.evaluate(() => window.bench.values['clock.Tempo']);
  await typeInto(page, 'clock.Tempo', 'abc');
  const error = '[data-error-for="clock.Tempo"]';
  await page.waitForSelector(error);
  const words = await page.$eval(error, (e) => e.textContent);
  assert.match(words, /clock\.Tempo/);
  assert.ok(words.includes("'abc'"), words);
  assert.doesNotMatch(words, /\/value|^\//);
  assert.ok(await page.$eval('#error', (e) => e.hidden), 'no banner for a control of its own');
  await settle(page);
  assert.equal(await page.evaluate(() => window.bench.values['clock.Tempo']), tempo);
  // Another control's accepted edit leaves it; the next accepted edit of Tempo clears it.
  await page.select('select[data-pin="counter.Mode"]', '2');
  await settle(page);
  assert.notEqual(await page.$(error), null);
  await typeInto(page, 'clock.Tempo', '133');
  await page.waitForFunction((s) => !document.querySelector(s), {}, error);
  // A sample input shows the value of the last frame rendered: one block more shows the new one.
  await page.click('#step');
  await settle(page);
  assert.ok(Math.abs(await page.evaluate(() => window.bench.values['clock.Tempo']) - 133) < 1e-4);
  // An edit without a control of its own is refused in the banner.
  await page.evaluate(() => window.benchEdit({ press: 'gates', point: [1.5, 0] }));
  await page.waitForFunction(() => /whole panel pixels/.test(document.getElementById('error').textContent));
});

test('requests from another origin or for another host are refused', async (t) => {
  const { url, page } = await serve(t);
  const foreign = await post(url, 'transport', { transport: 'play' }, { Origin: 'http://example.com' });
  assert.equal(foreign.status, 403);
  // A name of another site that resolves here (DNS rebinding) is no way in either.
  const rebound = await new Promise((resolve, reject) => {
    http.get(url, { headers: { Host: `rebound.example:${new URL(url).port}` } },
      (r) => { r.resume(); resolve(r.statusCode); }).on('error', reject);
  });
  assert.equal(rebound, 403);
  // A page elsewhere that tries it from the browser is stopped there as well.
  const other = await browser.newPage();
  t.after(() => other.close());
  await other.goto('about:blank');
  const outcome = await other.evaluate((u) => fetch(`${u}api/transport`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"transport":"play"}',
  }).then((r) => r.status, (e) => e.name), url);
  assert.notEqual(outcome, 200);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.evaluate(() => window.bench.transport.playing), false);
  assert.equal(await clock(page), 0);
});

test('many pages at once, and pages that vanish, leave the render running and every page in step', async (t) => {
  const { url, page } = await serve(t);
  const others = [];
  for (let i = 0; i < 4; i++) {
    const p = await browser.newPage();
    await p.goto(url);
    await p.waitForFunction(() => window.bench?.layout, { polling: 100 });
    others.push(p);
  }
  // A stream that is opened and dropped without a word, and two pages closed while it plays.
  await new Promise((resolve) => {
    const req = http.get(new URL('api/events', url), (r) => { r.once('data', () => { req.destroy(); resolve(); }); });
  });
  await page.bringToFront();
  await transport(page, 'play');
  await others[0].close();
  await others[1].close();
  await clickPanel(page, 'gates', 130, 24);
  await settle(page);
  const frame = await clock(page);
  await page.waitForFunction((f) => window.bench.transport.frame > f + 4410, {}, frame);
  // Paused, so that the patch's own clicks at 4 s cannot change the array between the pages.
  await transport(page, 'pause');
  await settle(page);
  const array = await page.evaluate(() => window.bench.values['gates.Array']);
  for (const p of others.slice(2)) {
    // Pages behind the front one get no animation frames: poll on a timer.
    await p.waitForFunction((a) => window.bench.values['gates.Array'] === a, { polling: 100 }, array);
    await p.close();
  }
});

test('names from a patch or a module are shown as text, never read as markup', async (t) => {
  // A deliverable whose file name is markup, loaded by a patch that names it by its path.
  const folder = fs.mkdtempSync(path.join(work, 'markup-'));
  const name = '<img src=x onerror=alert(1)>';
  fs.copyFileSync(path.join(path.dirname(wvhost), '../plugins/vh_gaterow.so'), path.join(folder, `${name}.so`));
  const patch = path.join(folder, 'markup.json');
  fs.writeFileSync(patch, JSON.stringify({
    description: '<b>bold</b> <script>alert(2)</script>',
    duration: 1,
    instances: { gates: { deliverable: `./${name}.so`, panel: [160, 24] } },
    record: ['gates.Randomise'],
  }));
  const { page } = await serve(t, { patch, panels: 1 });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await transport(page, 'play');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await page.$$eval('img, b, main script, header script', (es) => es.length), 0);
  const text = await page.evaluate(() => document.body.textContent);
  assert.ok(text.includes(name), 'the file name is shown as it is');
  assert.ok(text.includes('<b>bold</b>'), 'the description is shown as it is');
  assert.deepEqual(dialogs, []);
});

// Runs `wvhost serve` to its end; answers its exit code and what it printed.
function serveToEnd(args) {
  return new Promise((resolve) => {
    const child = spawn(wvhost, ['serve', demo, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    const timer = setTimeout(() => child.kill('SIGTERM'), 10000);
    child.on('exit', (code) => { clearTimeout(timer); resolve({ code, out }); });
  });
}

test('a port in use is refused before anything starts, by another server or another program', async (t) => {
  const { url, page } = await serve(t);
  const port = new URL(url).port;
  const second = await serveToEnd(['--port', port]);
  assert.equal(second.code, 1);
  assert.equal(second.out.trim(),
    `wvhost serve: 127.0.0.1:${port} is in use; choose another with --port, or --port 0 for a free one`);
  // The first one still answers every request.
  for (let i = 0; i < 5; i++) assert.equal((await post(url, 'transport', { transport: 'pause' })).status, 200);
  assert.ok(await page.evaluate(() => window.bench.layout !== null));

  const other = net.createServer();
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  t.after(() => other.close());
  const held = await serveToEnd(['--port', String(other.address().port)]);
  assert.equal(held.code, 1);
  assert.match(held.out, /is in use; choose another with --port, or --port 0 for a free one/);
});

// Where an element lies on the page as shown, without scrolling.
const boxesOf = (page, selector) => page.$$eval(selector, (es) => es.map((e) => {
  const r = e.getBoundingClientRect();
  return { id: e.id || e.dataset.pin || e.dataset.instance, right: r.right, bottom: r.bottom, width: r.width };
}));

// The card texts that name something (the instance, its deliverable, a pin) and the live values
// of number pins, which must be read whole; a text value and a list of connections may end in
// an ellipsis, with the whole of it in their title.
const cutLabels = (page) => page.$$eval(
  '.card h3, .card .deliverable, .pin > label, .pin > .name, .pin .live:not(.text)',
  (es) => es.filter((e) => e.scrollWidth > e.clientWidth ||
    (e.scrollWidth > e.getBoundingClientRect().width + 0.5 && getComputedStyle(e).textOverflow === 'ellipsis'))
    .map((e) => `${e.closest('[data-key]')?.dataset.key ?? e.closest('.card').dataset.instance}: ${e.textContent}`));

test('one card per instance holds its panel and its pins; the demo fits 1280x900 and reflows at 800', async (t) => {
  const { page } = await serve(t);
  await page.setViewport({ width: 1280, height: 900 });
  const cards = await page.$$eval('.card', (cs) => cs.map((c) => [c.dataset.instance,
    c.querySelector('h3').textContent, !!c.querySelector('canvas.panel')]));
  assert.equal(cards.length, 9);
  assert.deepEqual(cards.slice(0, 3), [['notes', 'notes', true], ['lengths', 'lengths', true], ['gates', 'gates', true]]);
  assert.ok(await page.$('#card-gates canvas#panel-gates') && await page.$('#card-clock [data-pin="clock.Tempo"]'));
  // The panels with their cards' controls and the whole scope below them are on screen at once
  // (the other cards follow the signals), and the transport bar stays in view.
  const shown = await boxesOf(page, '#panel-cards canvas.panel, #panel-cards [data-pin], #panel-cards .card, ' +
    '#scope-section, .lane canvas, #time-axis');
  assert.equal(shown.filter((b) => String(b.id).startsWith('panel-')).length, 3);
  assert.ok(shown.some((b) => b.id === 'scope-section'));
  const off = shown.filter((b) => b.bottom > 900 || b.right > 1280);
  assert.deepEqual(off, [], 'below or beside the window');
  assert.deepEqual(await page.$$eval('#cards .card', (cs) => cs.map((c) => c.dataset.instance)),
    ['clock', 'counter', 'pitch', 'seq', 'ratchets', 'gate']);
  await page.evaluate(() => window.scrollTo(0, 2000));
  assert.equal(await page.$eval('#bar', (b) => b.getBoundingClientRect().top), 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  // The connections at both ends, the live value of connected and recorded pins.
  const row = (key) => page.$eval(`[data-key="${key}"]`, (r) => r.textContent);
  assert.match(await row('counter.Clock'), /\u2190 clock\.Clock/);
  assert.match(await row('counter.Count'), /\u2192 seq\.Index, lengths\.Index, ratchets\.Index/);
  await playUntil(page, 44100);
  await settle(page);
  for (const key of ['counter.Clock', 'counter.Count', 'seq.Out', 'gate.Gate', 'lengths.Output']) {
    assert.match(await page.$eval(`[data-live="${key}"]`, (e) => e.textContent), /^-?\d+\.\d{3} V$/, key);
  }
  // No name and no number is cut, at two digits before the point too (a count of 13 used to
  // read "13.00…", its connections taking the room).
  await page.evaluate(() => { document.querySelector('[data-live="counter.Count"]').lastChild.textContent = '13.000 V'; });
  assert.deepEqual(await cutLabels(page), [], 'cut at 1280 pixels');
  // At 800 pixels the cards reflow into the width: nothing is cut off or needs scrolling sideways.
  await page.setViewport({ width: 800, height: 900 });
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 800));
  const narrow = await boxesOf(page, 'canvas.panel, [data-pin], .lane canvas');
  assert.deepEqual(narrow.filter((b) => b.right > 800), []);
  assert.deepEqual(await cutLabels(page), [], 'cut at 800 pixels');
});

test('the scope joins a step at the column it happens in, in the lane colour; hover reads it; paused, it zooms', async (t) => {
  const { page } = await serve(t);
  await playUntil(page, 44100 * 2);
  await settle(page);
  // clock.Clock's edges: at the frame of the column an edge falls in (or starts, when it falls
  // on the boundary), one stroke from the column before's last value through the column's first,
  // highest, lowest and last ones.
  const check = await page.evaluate(() => {
    const lane = window.bench.lanes[0];
    const span = (i) => [lane.last[i - 1], lane.first[i], lane.lo[i], lane.hi[i], lane.last[i]];
    const k = lane.first.findIndex((v, i) => i > 10 && v !== null && lane.last[i - 1] !== null &&
      Math.max(...span(i)) - Math.min(...span(i)) > 0.5);
    const frame = (window.bench.laneNext - lane.lo.length * window.bench.layout.column) + k * window.bench.layout.column;
    const x = Math.round(window.bench.scope.xOfFrame(0, frame));
    const y0 = window.bench.scope.yOfSample(0, Math.min(...span(k)));
    const y1 = window.bench.scope.yOfSample(0, Math.max(...span(k)));
    const g = lane.canvas.getContext('2d');
    const hex = lane.colour.replace('#', '');
    const want = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const top = Math.round(Math.min(y0, y1) + 2);
    const bottom = Math.round(Math.max(y0, y1) - 2);
    const column = g.getImageData(x, top, 1, bottom - top).data;
    let off = 0;
    for (let i = 0; i < column.length; i += 4) {
      if (Math.abs(column[i] - want[0]) + Math.abs(column[i + 1] - want[1]) + Math.abs(column[i + 2] - want[2]) > 60) off++;
    }
    const colours = window.bench.lanes.map((l) => l.colour);
    return { k, rows: bottom - top, off, colours };
  });
  assert.ok(check.k > 0 && check.rows > 5, JSON.stringify(check));
  assert.equal(check.off, 0, 'the step is one joined stroke');
  assert.equal(new Set(check.colours).size, check.colours.length, 'a colour per lane');
  // The plot's palette: the first lane's colour is the first trace colour of signals.png.
  assert.equal(check.colours[0], '#5cc7fa');
  // Hover: the time and the value under the mouse.
  const box = await (await page.$('.lane:nth-child(3) canvas')).boundingBox();
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2);
  await page.waitForFunction(() => window.bench.scope.hover);
  assert.match(await page.$eval('#scope-readout', (e) => e.textContent), /^counter\.Count at \d+\.\d{3} s: \d+\.\d\d V/);
  // Paused, the window holds still and zooms in and out.
  const held = await page.evaluate(() => window.bench.lanes[2].lo.length);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.evaluate(() => window.bench.lanes[2].lo.length), held);
  await page.click('#zoom-in');
  assert.equal(await page.evaluate(() => window.bench.scope.seconds), 3);
  assert.match(await page.$eval('#scope-window', (e) => e.textContent), /^\d+\.\d{3} to \d+\.\d{3} s$/);
  await page.click('#zoom-all');
  assert.equal(await page.evaluate(() => window.bench.scope.seconds), 6);
});

test('a watch adds a lane with the value of its pin, and the saved run records it only when asked', async (t) => {
  const { page } = await serve(t);
  await page.click('[data-watch="counter.NextCount"]');
  await page.waitForFunction(() => window.bench.lanes.some((l) => l.name === 'counter.NextCount' && l.watch));
  await playUntil(page, 44100);
  await settle(page);
  const seen = await page.evaluate(() => {
    const lane = window.bench.lanes.find((l) => l.name === 'counter.NextCount');
    return { last: lane.last.filter((v) => v !== null), value: window.bench.values['counter.NextCount'], label: lane.label.textContent };
  });
  assert.ok(seen.last.length > 50);
  assert.ok(Math.abs(seen.last[seen.last.length - 1] * 10 - seen.value) < 1e-4, JSON.stringify(seen.last.slice(-3)));
  assert.match(seen.label, /^\d+\.\d\d V$/);
  assert.ok(new Set(seen.last.map((v) => v.toFixed(3))).size > 2, 'it steps as the counter does');
  const saved = await save(page);
  assert.ok(!saved.patch.record.includes('counter.NextCount'));
  // Asked to be recorded, the next save records it.
  await page.click('[data-record="counter.NextCount"]');
  await page.waitForFunction(() => window.bench.lanes.some((l) => l.name === 'counter.NextCount' && l.record));
  const recorded = await save(page);
  assert.equal(recorded.patch.record.at(-1), 'counter.NextCount');
  assert.ok(recorded.files.includes('signals.wav'));
  // Taken away again.
  await page.click('[data-watch="counter.NextCount"]');
  await page.waitForFunction(() => !window.bench.lanes.some((l) => l.name === 'counter.NextCount'));
});

test('every card and the transport bar show what the process calls cost', async (t) => {
  const { page } = await serve(t);
  await playUntil(page, 22050);
  await page.waitForFunction(() => window.bench.cost);
  const costs = await page.$$eval('[data-cost]', (es) => es.map((e) => e.textContent));
  assert.equal(costs.length, 9);
  for (const c of costs) assert.match(c, /^\d+(\.\d)? ns\/frame \u00b7 \d+\.\d+ %$/);
  assert.match(await page.$eval('#patch-cost', (e) => e.textContent), /^patch \d+(\.\d)? ns\/frame \u00b7 \d+\.\d+ %$/);
});

test('transport: one of play and pause is current, Step by a block or a chosen length, Space plays and pauses', async (t) => {
  const { page } = await serve(t);
  const current = () => page.$$eval('#play, #pause', (bs) => bs.filter((b) => b.classList.contains('on') &&
    b.getAttribute('aria-pressed') === 'true').map((b) => b.id));
  assert.deepEqual(await current(), ['pause']);
  await page.click('#step');
  await page.waitForFunction(() => window.bench.transport.frame === 64);
  assert.deepEqual(await current(), ['pause']);
  await page.select('#step-length', '0.1');
  await page.click('#step');
  await page.waitForFunction(() => window.bench.transport.frame >= 64 + 4410);
  assert.equal(await clock(page), 64 + Math.ceil(4410 / 64) * 64);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.bench.transport.playing);
  assert.deepEqual(await current(), ['play']);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.bench.transport.playing);
  assert.deepEqual(await current(), ['pause']);
  // A choice is saved by its name.
  await page.select('select[data-pin="counter.Mode"]', '2');
  await settle(page);
  await page.click('#step');
  const saved = await save(page);
  assert.ok(saved.patch.timeline.some((a) => a.set === 'counter.Mode' && a.value === 'Back'));
});
