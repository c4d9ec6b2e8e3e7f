// The page on a phone-sized screen with touch: the invitation to tap, one tap starts the show with its sound,
// a double tap is the fullscreen switch and does not end the show, a single tap ends it, and a tap plays it
// again from its start-up, frame for frame and sample for sample as the first time.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

test('a tap starts the show with sound, a double tap switches fullscreen, a tap ends it, and one more plays it again',
     async () => {
  const recorded = web.capture();
  const { page, problems } = await web.openPage(site.browser, site.url, undefined, { viewport: web.Phone });
  await web.until(page, k => k.state === 'ready');
  const invitation = await web.pictureOf(page, web.promptCells('Tap to start'), 25);
  assert.equal(web.mismatches(await web.canvasPixels(page), invitation), 0, 'the invitation to tap on the canvas');
  const button = await page.evaluate(() => {
    const b = document.getElementById('fullscreen');
    return { hidden: b.hidden, opacity: Number(getComputedStyle(b).opacity) };
  });
  assert.ok(!button.hidden && button.opacity >= 0.5, `the fullscreen button shows (${JSON.stringify(button)})`);

  // One tap: the show runs on the audio graph's clock, the sound started by that tap alone.
  await page.evaluate(() => { window.kebabia.record = true; });
  await page.touchscreen.tap(195, 420);
  await web.until(page, k => k.state === 'running');
  const first = await page.evaluate(() => ({ clock: window.kebabia.clock, driver: window.kebabia.driver }));
  assert.deepEqual(first, { clock: 'web audio worklet (48000 Hz, 2048 samples)', driver: 'samples' });

  // A double tap: fullscreen, and the show goes on past the time a single tap would have ended it.
  await web.until(page, k => k.frames.length >= 30);
  await page.touchscreen.tap(195, 420);
  await page.touchscreen.tap(198, 424);
  await web.until(page, () => document.fullscreenElement?.id === 'screen', undefined, 3000);
  const before = (await web.report(page)).frames;
  await sleep(800);
  const after = await web.report(page);
  assert.equal(after.state, 'running', 'the double tap ended the show');
  assert.ok(after.frames >= before + 10, `${after.frames - before} frames after the double tap`);

  // A single tap ends it as a key does; the play again control shows.
  await page.touchscreen.tap(195, 420);
  await web.until(page, k => k.state === 'ended', undefined, 3000);
  assert.equal((await web.report(page)).status, 0);
  assert.equal(await page.evaluate(() => document.getElementById('again').hidden), false, 'play again shows');

  // A tap plays it again: the same frames at the same ticks, and the same samples, as the first run and as
  // kebabia-capture's.
  await page.touchscreen.tap(195, 420);
  await web.until(page, k => k.runs.length === 2 && k.frames.length >= 60);
  const runs = await page.evaluate(() => window.kebabia.runs.map(r => ({ clock: r.clock, ticks: r.frames.map(f => f.tick) })));
  assert.equal(runs[1].clock, runs[0].clock);
  const ticks = recorded.log.map(f => f.tick);
  assert.deepEqual(runs[0].ticks, ticks.slice(0, runs[0].ticks.length), 'the first run at the captured ticks');
  assert.deepEqual(runs[1].ticks, ticks.slice(0, runs[1].ticks.length), 'the second run at the captured ticks');
  const firstSound = await web.recordedSound(page, 0), secondSound = await web.recordedSound(page, 1);
  // Up to the first run's last frame: the tap's fade comes after it.
  const compared = Math.min(web.sampleOf(runs[0].ticks.at(-1)), secondSound.length);
  assert.ok(compared > 48000 * 2, `${compared} samples to compare`);
  assert.equal(web.firstDifference(firstSound, recorded.wav, compared), -1, 'the first run\'s sound');
  assert.equal(web.firstDifference(secondSound, recorded.wav, compared), -1, 'the second run\'s sound');

  assert.deepEqual(problems, []);
  await page.close();
});
