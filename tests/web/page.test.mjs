// The page from its invitation to its end by a key: Shift or Escape alone does not start it, the start
// gesture starts the show and does not end it, the plasma on the canvas is the pixel function's picture of the
// frame the page reports (drawn where it changed, it is what drawing it whole gives), Shift alone reads
// nothing, another key ends the show and its final screen stays on the canvas, and Enter plays it again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

test('a start key starts the show, a key ends it, Shift alone does not, and the canvas shows what the frames drew',
     async () => {
  const recorded = web.capture();
  const { page, problems } = await web.openPage(site.browser, site.url);

  // The invitation waits for the gesture: nothing runs before it, and keys that start no sound are none (the
  // page's own scripts run here as if the user had just acted on it: the test's calls count as that).
  await web.until(page, k => k.state === 'ready');
  const invitation = await web.pictureOf(page, web.promptCells('Click or press a key to start'), 25);
  assert.equal(web.mismatches(await web.canvasPixels(page), invitation), 0, 'the invitation on the canvas');
  for (const key of ['Shift', 'Escape', 'Control']) await page.keyboard.press(key);
  await sleep(300);
  assert.deepEqual(await page.evaluate(() => [window.kebabia.state, window.kebabia.frames.length]), ['ready', 0],
                   'the page started before the start gesture');

  // The start key is the page's, held down and repeating too: the show runs on past it, on the audio
  // graph's clock.
  await page.keyboard.down('Enter');
  await web.until(page, k => k.state === 'running');
  await page.keyboard.down('Enter');  // a repeat
  await web.until(page, k => k.shownFrame >= 40);
  await page.keyboard.up('Enter');
  const running = await web.report(page);
  assert.equal(running.state, 'running');
  assert.match(running.clock, /^web audio worklet \(48000 Hz, 2048 samples\)$/);

  // The plasma: the canvas held still at the frame it shows, against kebabia-capture's cells of that frame.
  await page.evaluate(() => { window.kebabia.hold = true; });
  const { shownFrame, frames } = await page.evaluate(() => ({
    shownFrame: window.kebabia.shownFrame,
    frames: window.kebabia.frames,
  }));
  const canvas = await web.canvasPixels(page);
  await page.evaluate(() => { window.kebabia.hold = false; });
  assert.ok(shownFrame >= 40 && shownFrame < 256, `frame ${shownFrame} is a plasma frame`);
  assert.deepEqual(frames.map(f => f.tick), recorded.log.slice(0, frames.length).map(f => f.tick),
                   'the frames came at the ticks of the captured show');
  const picture = await web.pictureOf(page, web.frameCells(recorded.cells, shownFrame), 50);
  assert.equal(web.mismatches(canvas, picture), 0, `the canvas is the picture of frame ${shownFrame}`);
  const previous = await web.pictureOf(page, web.frameCells(recorded.cells, shownFrame - 1), 50);
  assert.ok(web.mismatches(canvas, previous) > 1000, 'the frame before it would not pass for it');

  // Shift alone reads nothing: frames go on.
  const before = (await web.report(page)).frames;
  await page.keyboard.press('Shift');
  await web.until(page, (k, n) => k.frames.length >= n + 10, before);
  assert.equal((await web.report(page)).state, 'running', 'Shift alone ended the show');

  // Another key ends it; the final screen (80 x 25, blank, the cursor home) stays, also when the page is
  // resized.
  await page.keyboard.press('KeyX');
  await web.until(page, k => k.state === 'ended', undefined, 5000);
  assert.equal((await web.report(page)).status, 0);
  const finalScreen = web.capture('--key-at', '2000').final;
  assert.equal(finalScreen.length, 80 * 25 * 2);
  const farewell = await web.pictureOf(page, finalScreen, 25, 1, 1);
  await sleep(300);
  assert.equal(web.mismatches(await web.canvasPixels(page), farewell), 0, 'the final screen after the key');
  await page.setViewport({ width: 900, height: 500 });
  await sleep(200);
  assert.equal(web.mismatches(await web.canvasPixels(page), farewell), 0, 'the final screen, letterboxed');

  // Fullscreen comes from a double-click, not a key; neither a click nor a double-click plays it again.
  await page.mouse.click(450, 250, { clickCount: 2 });
  await web.until(page, () => document.fullscreenElement?.id === 'screen', undefined, 3000);
  assert.equal((await web.report(page)).state, 'ended');

  // Enter plays it again, from its start-up.
  await page.keyboard.press('Enter');
  await web.until(page, k => k.runs.length === 2 && k.frames.length >= 5);
  const again = await page.evaluate(() => window.kebabia.frames.map(f => f.tick));
  assert.deepEqual(again, recorded.log.slice(0, again.length).map(f => f.tick));

  assert.deepEqual(problems, []);
  await page.close();
});
