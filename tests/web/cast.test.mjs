// kebabia-capture's cast in npm's asciinema-player, in headless Chromium: the player takes the file, shows at a
// moment of each part the text of that moment's cells in their colours, plays through to the end, and leaves
// the farewell's text on its terminal.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, serve } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = path.join(here, 'node_modules', 'asciinema-player', 'dist', 'bundle');
// The 16 colours as 24-bit casts paint them.
const Palette = ['000000', '0000aa', '00aa00', '00aaaa', 'aa0000', 'aa00aa', 'aa5500', 'aaaaaa',
                 '555555', '5555ff', '55ff55', '55ffff', 'ff5555', 'ff55ff', 'ffff55', 'ffffff'];
const rgbOf = hex => `rgb(${parseInt(hex.slice(0, 2), 16)}, ${parseInt(hex.slice(2, 4), 16)}, ${parseInt(hex.slice(4), 16)})`;

let dir, server, chromium, show;

before(async () => {
  const program = process.env.KEBABIA_CAPTURE;
  if (!program || !fs.existsSync(program))
    throw new Error(`no kebabia-capture at ${program}: build the release preset first, or set KEBABIA_CAPTURE`);
  if (!fs.existsSync(path.join(bundle, 'asciinema-player.min.js')))
    throw new Error('tests/web/node_modules has no asciinema-player: run npm ci in tests/web');
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kebabia-cast-'));
  const file = name => path.join(dir, name);
  const run = spawnSync(program, ['--cast', file('show.cast'), '--cells', file('cells'), '--log', file('log')],
                        { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('kebabia-capture failed: ' + (run.stderr || run.error));
  show = {
    cells: fs.readFileSync(file('cells')),
    ticks: fs.readFileSync(file('log'), 'utf8').trim().split('\n').map(line => Number(line.split(' ')[0])),
  };
  // A page of the player alone, its script and style inline: the cast is all it loads.
  const css = fs.readFileSync(path.join(bundle, 'asciinema-player.css'), 'utf8');
  const js = fs.readFileSync(path.join(bundle, 'asciinema-player.min.js'), 'utf8');
  fs.writeFileSync(file('index.html'), `<!doctype html><html><head><meta charset="utf-8"><style>${css}</style>
</head><body><div id="player"></div><script>${js}</script><script>
window.ended = false;
window.open = options => {
  window.player = AsciinemaPlayer.create('show.cast', document.getElementById('player'), options);
  window.player.addEventListener('ended', () => { window.ended = true; });
};
</script></body></html>`);
  server = await serve(dir);
  chromium = await launch({ width: 900, height: 1200 });
});

after(async () => {
  await chromium?.close();
  server?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function openPlayer(options) {
  const page = await chromium.browser.newPage();
  const problems = [];
  page.on('pageerror', error => problems.push(String(error)));
  page.on('requestfailed', request => problems.push('failed: ' + request.url()));
  await page.goto(server.url);
  await page.evaluate(options => window.open(options), options);
  return { page, problems };
}

// The player's text layer: each row as 80 characters (' ' where it drew nothing), and the colour of each.
const textLayer = page => page.evaluate(() => {
  const rows = Array.from({ length: 50 }, () => ({ text: Array(80).fill(' '), colours: Array(80).fill('') }));
  for (const line of document.querySelectorAll('.ap-line')) {
    const row = rows[Number(line.style.getPropertyValue('--row'))];
    if (!row) continue;
    for (const span of line.querySelectorAll('span')) {
      const offset = Number(span.style.getPropertyValue('--offset'));
      [...span.textContent].forEach((c, i) => {
        row.text[offset + i] = c;
        row.colours[offset + i] = span.style.color;
      });
    }
  }
  return rows.map(r => ({ text: r.text.join(''), colours: r.colours }));
});

// The show draws text in ASCII and shades its plasma, tunnel and fire with the light shade, which the
// player paints on its canvas instead of as text. A cell whose glyph is in its background's colour shows
// only that background, and goes as a space.
const textOf = (cells, row) => {
  let text = '';
  for (let c = 0; c < 80; ++c) {
    const ch = cells[2 * (row * 80 + c)], attribute = cells[2 * (row * 80 + c) + 1];
    const hidden = (attribute & 0x0F) === ((attribute >> 4) & 0x07);
    text += ch >= 0x20 && ch < 0x7F && !hidden ? String.fromCharCode(ch) : ' ';
  }
  return text;
};

test('shows each part as the cells were, text and colours', async () => {
  const { page, problems } = await openPlayer({ cols: 80, rows: 50 });
  // A frame of the plasma with its scroll line, of the tunnel, and of each fire.
  for (const frame of [73, 300, 600, 900]) {
    const seconds = show.ticks[frame] * 2048 / 1193180;
    // Between the frame's own moment and the next one's, 51 ms later.
    await page.evaluate(t => window.player.seek(t), seconds + 0.02);
    await new Promise(resolve => setTimeout(resolve, 100));
    const rows = await textLayer(page);
    const cells = show.cells.subarray(frame * 8000, (frame + 1) * 8000);
    let coloured = 0;
    for (let r = 0; r < 50; ++r) {
      assert.equal(rows[r].text, textOf(cells, r), `frame ${frame}, row ${r}`);
      for (let c = 0; c < 80; ++c) {
        if (rows[r].text[c] === ' ') continue;
        assert.equal(rows[r].colours[c], rgbOf(Palette[cells[2 * (r * 80 + c) + 1] & 15]),
                     `frame ${frame}, cell (${r}, ${c})`);
        ++coloured;
      }
    }
    if (frame === 73) assert.ok(coloured > 40, `the plasma's scroll line shows (${coloured} letters)`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('plays through to the end and leaves the farewell', async () => {
  const { page, problems } = await openPlayer({ cols: 80, rows: 50, autoPlay: true, speed: 20 });
  const limit = Date.now() + 30000;
  while (!(await page.evaluate(() => window.ended))) {
    assert.ok(Date.now() < limit, 'the player did not reach the end within 30 s');
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  const duration = await page.evaluate(() => window.player.getDuration());
  assert.ok(Math.abs(duration - show.ticks.at(-1) * 2048 / 1193180) < 0.1, `the cast lasts ${duration} s`);
  const rows = await textLayer(page);
  assert.equal(rows[0].text.trimEnd(), 'kux');
  assert.deepEqual(problems, []);
  await page.close();
});
