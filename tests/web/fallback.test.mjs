// Browsers with less: one without an AudioWorklet plays through the ScriptProcessorNode, the same samples as
// kebabia-capture's; one without Web Audio runs the show on the silent timer at the same pace.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

test('without an AudioWorklet a script processor plays the show, sample for sample as kebabia-capture', async () => {
  const recorded = web.capture();
  const { page, problems } = await web.openPage(site.browser, site.url, () => { delete window.AudioWorkletNode; },
                                                { allowed: /The ScriptProcessorNode is deprecated/ });
  await web.until(page, k => k.state === 'ready');
  await page.evaluate(() => { window.kebabia.record = true; });
  await page.keyboard.press('Enter');
  await web.until(page, k => k.frames.length >= 60);
  const { clock, frames } = await page.evaluate(() => ({ clock: window.kebabia.clock, frames: window.kebabia.frames }));
  assert.equal(clock, 'web audio script processor (48000 Hz, 512 samples)');
  assert.deepEqual(frames.map(f => f.tick), recorded.log.slice(0, frames.length).map(f => f.tick));
  const sound = await web.recordedSound(page);
  const compared = Math.min(sound.length, web.sampleOf(frames.at(-1).tick));
  assert.ok(compared > 48000 * 3, `${compared} samples to compare`);
  assert.equal(web.firstDifference(sound, recorded.wav, compared), -1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('without Web Audio a click starts the show on the timer, a frame every 30 ticks', async () => {
  const { page, problems } = await web.openPage(site.browser, site.url, () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await web.until(page, k => k.state === 'ready');
  await page.mouse.click(360, 270);
  await web.until(page, k => k.frames.length >= 80);
  const { clock, frames } = await page.evaluate(() => ({ clock: window.kebabia.clock, frames: window.kebabia.frames }));
  assert.equal(clock, 'timer (silent; this browser has no Web Audio)');
  frames.forEach((f, k) => {
    assert.equal(f.index, k);
    assert.equal(f.tick, web.FirstFrameTick + web.TicksPerFrame * k, `frame ${k}'s tick`);
  });
  const msPerFrame = (frames.at(-1).time - frames[0].time) / (frames.length - 1);
  const ideal = web.TicksPerFrame * web.TickMs;
  assert.ok(Math.abs(msPerFrame / ideal - 1) < 0.03, `${msPerFrame.toFixed(3)} ms a frame, not ${ideal.toFixed(3)}`);
  assert.deepEqual(problems, []);
  await page.close();
});
