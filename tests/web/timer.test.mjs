// A browser without Web Audio: the silent timer clock drives the show at the same pace.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

test('without Web Audio a click starts the show on the timer, a frame every 30 ticks', async () => {
  const { page, problems } = await web.openPage(site.browser, site.url, () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await web.until(page, k => k.state === 'ready');
  await page.mouse.click(360, 270);
  await web.until(page, k => k.frames.length >= 80);
  const { clock, frames } = await page.evaluate(() => window.kebabia);
  assert.equal(clock, 'timer (silent; this browser has no Web Audio)');
  frames.forEach((f, k) => {
    assert.equal(f.index, k);
    assert.equal(f.tick, web.FirstFrameTick + web.TicksPerFrame * k, `frame ${k}'s tick`);
  });
  const msPerFrame = (frames.at(-1).time - frames[0].time) / (frames.length - 1);
  const ideal = web.TicksPerFrame * web.TickMs;
  assert.ok(Math.abs(msPerFrame / ideal - 1) < 0.03, `${msPerFrame.toFixed(3)} ms a frame, not ${ideal.toFixed(3)}`);
  assert.deepEqual(problems, []);
});
