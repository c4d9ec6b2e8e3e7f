// What the page's tests share: the static folder served on 127.0.0.1, headless Chromium, the page's own
// reports, its canvas as pixels, kebabia-capture's records, and the maths of the sound measurements.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';

const missing = () => {
  throw new Error('tests/web/node_modules is missing: run npm ci in tests/web (scripts/run-tests.sh does)');
};
const { default: puppeteer } = await import('puppeteer-core').catch(missing);
const { PNG } = await import('pngjs').catch(missing);

export const Width = 720, Height = 400;
export const TicksPerFrame = 30;
export const FirstFrameTick = 720;  // the lead-in's length
export const TickMs = 2048 * 1000 / 1193180;

// Where the web build put things: set by CTest (tests/web/CMakeLists.txt).
export const site = process.env.KEBABIA_SITE;
if (!site || !fs.existsSync(path.join(site, 'index.html')))
  throw new Error('KEBABIA_SITE must name the built static folder (cmake --build --preset web makes build/web/site)');

const Types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// The folder as any static host serves it: files and their types, no special headers.
export async function serve(dir = site) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(dir, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// Debian's chromium, or the one KEBABIA_CHROMIUM names. The sandbox needs an unprivileged user: as root
// (CI, containers) it is left out.
export async function launch({ width = Width, height = 540, autoplay = false } = {}) {
  const executablePath = process.env.KEBABIA_CHROMIUM || onPath('chromium') || onPath('chromium-browser');
  if (!executablePath) throw new Error('no chromium on PATH (Debian: apt-get install chromium), nor KEBABIA_CHROMIUM');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kebabia-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-dev-shm-usage', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-background-timer-throttling',
                '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
                `--user-data-dir=${userDataDir}`];
  if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, defaultViewport: { width, height } });
  const close = async () => {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { browser, close };
}

// For a test file: the site served and a browser launched before its tests, both gone after them. The
// returned object holds `url` and `browser` once they are up.
export function servedToBrowser(options) {
  const at = {};
  let server, chromium;
  before(async () => {
    server = await serve();
    chromium = await launch(options);
    at.url = server.url;
    at.browser = chromium.browser;
  });
  after(async () => {
    await chromium?.close();
    server?.close();
  });
  return at;
}

// A page of the site with its problems collected (errors, and warnings but those that `allowed` matches);
// `before` runs in the page before its own scripts, `viewport` is set before it loads.
export async function openPage(browser, url, before, { viewport, allowed } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', error => problems.push(String(error)));
  page.on('console', m => {
    if ((m.type() === 'error' || m.type() === 'warn') && !(allowed && allowed.test(m.text())))
      problems.push(`${m.type()}: ${m.text()}`);
  });
  if (viewport) await page.setViewport(viewport);
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url);
  return { page, problems };
}

// A phone-sized page with a touch screen: as a phone's browser reports it (a coarse pointer, touch events).
export const Phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// The 25-row screen that the page shows before the start: `line` in the middle of row 13, light grey on black.
export function promptCells(line) {
  const cells = Buffer.alloc(80 * 25 * 2);
  for (let i = 0; i < cells.length; i += 2) {
    cells[i] = 0x20;
    cells[i + 1] = 0x07;
  }
  const at = (12 * 80 + Math.floor((80 - line.length) / 2)) * 2;
  for (let i = 0; i < line.length; ++i) cells[at + 2 * i] = line.charCodeAt(i);
  return cells;
}

// Polls `predicate` in the page (with `arg`) until it holds; fails on the page's failure or after `ms`.
export async function until(page, predicate, arg, ms = 20000) {
  const limit = Date.now() + ms;
  for (;;) {
    const [done, state, error] = await page.evaluate(
      (source, arg) => [new Function('k', 'arg', `return (${source})(k, arg)`)(window.kebabia, arg),
                        window.kebabia?.state, window.kebabia?.error],
      predicate.toString(), arg);
    if (done) return;
    if (state === 'failed') throw new Error('the page failed: ' + error);
    if (Date.now() > limit) throw new Error(`not within ${ms} ms: ${predicate} (the page is ${state})`);
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}

export const report = page => page.evaluate(() => ({
  state: window.kebabia.state, clock: window.kebabia.clock, status: window.kebabia.status,
  shownFrame: window.kebabia.shownFrame, frames: window.kebabia.frames.length,
}));

// The canvas as the browser composed it (without the buttons over it): RGBA, row by row.
export async function canvasPixels(page) {
  const buttons = visibility => document.querySelectorAll('button').forEach(b => { b.style.visibility = visibility; });
  await page.evaluate(buttons, 'hidden');
  const shot = await page.screenshot({ type: 'png', captureBeyondViewport: false });
  await page.evaluate(buttons, '');
  const png = PNG.sync.read(Buffer.from(shot));
  return { width: png.width, height: png.height, data: png.data };
}

// The page's own pixel function on `cells` (a Buffer of rows x 160 bytes): 720 x 400 RGBA.
export async function pictureOf(page, cells, rows, cursorRow = 0, cursorColumn = 0) {
  const b64 = await page.evaluate((b64, rows, r, c) => {
    const cells = Uint8Array.from(atob(b64), ch => ch.charCodeAt(0));
    const rgba = window.kebabia.pictureOf(cells, rows, r, c);
    let s = '';
    for (let i = 0; i < rgba.length; i += 0x8000) s += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return btoa(s);
  }, cells.toString('base64'), rows, cursorRow, cursorColumn);
  return Buffer.from(b64, 'base64');
}

// Dots of the canvas that the picture cannot explain. The picture fills a 4:3 area of the canvas, prescaled
// by whole factors and then smoothed: every dot of the canvas lies, channel by channel, between the picture's
// nearest dots, two rows by two columns (one column, exactly, where the area is 720 wide).
export function mismatches(canvas, picture, tolerance = 2) {
  let areaW = canvas.width, areaH = canvas.height;
  if (areaW * 3 > areaH * 4) areaW = Math.floor(areaH * 4 / 3);
  else areaH = Math.floor(areaW * 3 / 4);
  const x0 = Math.floor((canvas.width - areaW) / 2), y0 = Math.floor((canvas.height - areaH) / 2);
  const near = (i, scale, size) => {
    const s = (i + 0.5) * scale - 0.5;
    return [Math.max(0, Math.floor(s)), Math.min(size - 1, Math.ceil(s))];
  };
  let bad = 0;
  for (let y = 0; y < areaH; ++y) {
    const rows = near(y, Height / areaH, Height);
    for (let x = 0; x < areaW; ++x) {
      const columns = near(x, Width / areaW, Width);
      const c = ((y0 + y) * canvas.width + x0 + x) * 4;
      for (let k = 0; k < 3; ++k) {
        let lo = 255, hi = 0;
        for (const r of rows)
          for (const q of columns) {
            const v = picture[(r * Width + q) * 4 + k];
            lo = Math.min(lo, v);
            hi = Math.max(hi, v);
          }
        if (canvas.data[c + k] < lo - tolerance || canvas.data[c + k] > hi + tolerance) {
          ++bad;
          break;
        }
      }
    }
  }
  return bad;
}

// kebabia-capture (the native build's), in a fresh folder: its files as Buffers or text.
export function capture(...options) {
  const program = process.env.KEBABIA_CAPTURE;
  if (!program || !fs.existsSync(program))
    throw new Error(`no kebabia-capture at ${program}: build the release preset first ` +
                    '(cmake --preset release && cmake --build --preset release), or set KEBABIA_CAPTURE');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kebabia-capture-'));
  const file = name => path.join(dir, name);
  const run = spawnSync(program, ['--cells', file('cells'), '--log', file('log'), '--notes', file('notes'),
                                  '--final', file('final'), '--wav', file('wav'), ...options], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('kebabia-capture failed: ' + (run.stderr || run.error));
  const lines = name => fs.readFileSync(file(name), 'utf8').trim().split('\n').map(l => l.split(' ').map(Number));
  const result = {
    cells: fs.readFileSync(file('cells')),
    log: lines('log').map(([tick, part, frame]) => ({ tick, part, frame })),
    notes: lines('notes').map(([tick, length, hz]) => ({ tick, length, hz })),
    final: fs.readFileSync(file('final')),
    wav: wavSamples(fs.readFileSync(file('wav'))),
  };
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

// The 16-bit samples of a WAV file's data chunk.
function wavSamples(bytes) {
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4)) {
    if (bytes.toString('latin1', at, at + 4) === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + bytes.readUInt32LE(at + 4));
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
    }
  }
  throw new Error('a WAV file without a data chunk');
}

export const frameCells = (cells, index) => cells.subarray(index * 8000, (index + 1) * 8000);

// ---- Sound, as tests/support/signal_analysis measures it.

// Fractional sample positions in [begin, end) where the signal changes sign, x >= 0 counting as positive.
export function zeroCrossings(x, begin, end) {
  const at = [];
  for (let i = Math.max(begin, 1); i < end; ++i) {
    const a = x[i - 1], b = x[i];
    if ((a >= 0) !== (b >= 0)) at.push(i - 1 + a / (a - b));
  }
  return at;
}

// The square wave's frequency over [begin, end) from its first and last zero crossing there.
export function pitchHz(x, begin, end, rate) {
  const c = zeroCrossings(x, begin, end);
  if (c.length < 3) return 0;
  return (c.length - 1) / 2 / ((c[c.length - 1] - c[0]) / rate);
}

export const cents = (measured, expected) => 1200 * Math.log2(measured / expected);

// The sample at which player tick k first sounds at `rate`, before the synthesizer's latency: each sample adds
// 1193180 to an accumulator that counts 2048 x rate per tick.
export const sampleOf = (k, rate = 48000) => (k === 0 ? 0 : Math.ceil(k * 2048 * rate / 1193180) - 1);

// The first of `count` samples where the page's (floats) and kebabia-capture's (16 bits) differ, or -1.
export function firstDifference(page, wav, count) {
  for (let i = 0; i < count; ++i)
    if (!(Math.abs(page[i] * 32768 - wav[i]) <= 1)) return i;
  return -1;
}

// Fetches what the page recorded of its own output in run `run` (the current one by default), as one
// Float32Array.
export async function recordedSound(page, run = -1) {
  const b64 = await page.evaluate(run => {
    const parts = run < 0 ? window.kebabia.recorded : window.kebabia.runs[run].recorded;
    const all = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    const bytes = new Uint8Array(all.buffer);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, run);
  const bytes = Buffer.from(b64, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}
