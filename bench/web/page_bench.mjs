// Figures of the web page, printed, never asserted: the static folder's size (raw and gzip'd), the time from
// loading the page to its first picture and from the start gesture to the show's (and to its first frame),
// and the CPU that the browser's processes spend while the plasma runs.
//
//   (cd tests/web && npm ci) && node bench/web/page_bench.mjs [SITE ...]
//
// SITE is a built static folder (build/web/site by default). Given several (a build from before a change
// and one from after it), they are measured in turns, run by run, so that the machine's other work weighs
// on each alike, and their figures are printed side by side. KEBABIA_CHROMIUM names the browser if chromium
// is not on PATH; KEBABIA_BENCH_RUNS sets the runs per site (5).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const sites = (process.argv.length > 2 ? process.argv.slice(2) : ['build/web/site']).map(s => path.resolve(s));
process.env.KEBABIA_SITE = sites[0];
const web = await import('../../tests/web/support.mjs');

const Runs = Number(process.env.KEBABIA_BENCH_RUNS || 5);
const PlasmaSeconds = 8;
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const kb = n => (n / 1024).toFixed(1) + ' KB';

// ---- Size
for (const site of sites) {
  console.log(`the static folder ${site}`);
  let raw = 0, packed = 0;
  for (const name of fs.readdirSync(site).sort()) {
    const bytes = fs.readFileSync(path.join(site, name));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    packed += gz;
    console.log(`  ${name.padEnd(14)} ${kb(bytes.length).padStart(9)}   gzip -9 ${kb(gz).padStart(9)}`);
  }
  console.log(`  ${'all'.padEnd(14)} ${kb(raw).padStart(9)}   gzip -9 ${kb(packed).padStart(9)}`);
}
const fontDir = process.env.KEBABIA_CONSOLE_FONT_DIR || '/usr/share/consolefonts';
const fontBytes = ['cp865-8x8.psf.gz', 'cp850-8x8.psf.gz', 'default8x16.psf.gz']
  .map(f => zlib.gunzipSync(fs.readFileSync(path.join(fontDir, f))).length).reduce((a, b) => a + b, 0);
console.log(`  of which the console fonts, unpacked inside kebabia.wasm: ${kb(fontBytes)}`);

// ---- Processes: the browser's tree, with the CPU time each has used (utime + stime).
const ticksPerSecond = 100;  // CLK_TCK on Linux
function processTree(root) {
  const children = new Map();
  const all = [];
  for (const pid of fs.readdirSync('/proc').filter(d => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      const cpu = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
      const type = (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=(\S+)/) || [, 'browser'])[1];
      if (Number(pid) === root) all.push({ pid: root, cpu, type });
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(pid), cpu, type });
    } catch {}  // gone meanwhile
  }
  const walk = pid => (children.get(pid) || []).forEach(c => { all.push(c); walk(c.pid); });
  walk(root);
  return all;
}
function cpuByType(root) {
  const byType = {};
  for (const p of processTree(root)) {
    const type = p.type === 'utility' ? 'utility (audio, network)' : p.type;
    byType[type] = (byType[type] || 0) + p.cpu;
  }
  return byType;
}

// ---- Load, start and the plasma, each run in a fresh browser, the sites in turn.
const results = sites.map(() => ({ loads: [], starts: [], firstFrames: [], cpu: [] }));
const servers = await Promise.all(sites.map(site => web.serve(site)));
for (let run = 0; run < Runs; ++run) {
  for (const [s, server] of servers.entries()) {
    const result = results[s];
    const chromium = await web.launch({ width: 960, height: 720 });
    try {
      const { page } = await web.openPage(chromium.browser, server.url);
      await web.until(page, k => k.state === 'ready');
      const loaded = await page.evaluate(() => window.kebabia.firstPictureTime);
      await page.keyboard.press('Enter');
      await web.until(page, k => k.frames.length >= 20);
      // The first frame on the canvas (a page that does not record when: when it was drawn). By the 20th
      // drawn, the first has been shown.
      const [started, firstFrame] = await page.evaluate(() => {
        const k = window.kebabia, shown = k.frames.find(f => f.shown !== undefined);
        return [k.showPictureTime - k.startTime, (shown ? shown.shown : k.frames[0].time) - k.startTime];
      });
      result.loads.push(loaded);
      result.starts.push(started);
      result.firstFrames.push(firstFrame);
      const root = chromium.browser.process().pid;
      const before = cpuByType(root), t0 = Date.now();
      await sleep(PlasmaSeconds * 1000);
      const after = cpuByType(root), seconds = (Date.now() - t0) / 1000;
      const frames = await page.evaluate(() => window.kebabia.frames.at(-1).index);
      if (frames >= 256) console.log(`  (run ${run} of ${sites[s]}: the plasma ended before the measurement did)`);
      const share = {};
      for (const type of Object.keys(after)) share[type] = ((after[type] - (before[type] || 0)) / seconds) * 100;
      result.cpu.push(share);
    } finally {
      await chromium.close();
    }
  }
}
servers.forEach(server => server.close());

const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = xs => `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)})`;
const columns = (label, cell) => console.log(`  ${label.padEnd(48)} ${results.map(cell).map(c => c.padStart(18)).join(' ')}`);
console.log(`\n${Runs} runs a site, 960 x 720, 48 kHz, in a fresh headless Chromium each; medians (and ranges)`);
if (sites.length > 1) sites.forEach((site, s) => console.log(`  [${s + 1}] ${site}`));
columns('', (_, s) => `[${s + 1}]`);
columns('loading the page to the invitation on the canvas', r => range(r.loads));
columns('the start gesture to the show\'s first picture', r => range(r.starts));
columns('the start gesture to the plasma\'s first frame shown', r => range(r.firstFrames));
console.log(`  (the lead-in is 720 ticks, 1236 ms)`);
console.log(`\nCPU of the browser's processes during ${PlasmaSeconds} s of the plasma, % of one core`);
const types = [...new Set(results.flatMap(r => r.cpu.flatMap(c => Object.keys(c))))].sort();
const percent = xs => `${median(xs).toFixed(1)}% (${Math.min(...xs).toFixed(1)}-${Math.max(...xs).toFixed(1)})`;
for (const type of types) columns(type, r => percent(r.cpu.map(c => c[type] || 0)));
columns('all', r => percent(r.cpu.map(c => Object.values(c).reduce((a, b) => a + b, 0))));
