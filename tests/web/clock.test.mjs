// The page's clock when the browser holds things back: an audio graph suspended hands the music to the page's
// timer after 250 ms and takes it back when it runs again; a hidden page draws nothing and comes back at the
// music's place, on the graph as on the timer (which catches up on what a frozen page missed), never with a
// burst of pictures.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const FrameMs = web.TicksPerFrame * web.TickMs;

// Every frame of the run so far came 30 ticks after the one before it: the music never waited.
function assertTicksInStep(frames) {
  frames.forEach((f, k) => assert.equal(f.tick, web.FirstFrameTick + web.TicksPerFrame * k, `frame ${k}'s tick`));
}

// The most frames that came within any `ms`.
function mostFramesWithin(frames, ms) {
  let most = 0;
  for (let i = 0, j = 0; j < frames.length; ++j) {
    while (frames[j].time - frames[i].time > ms) ++i;
    most = Math.max(most, j - i + 1);
  }
  return most;
}

async function startShow(page) {
  await web.until(page, k => k.state === 'ready');
  await page.keyboard.press('Enter');
  await web.until(page, k => k.frames.length >= 40);
}

// The page's audio contexts, kept where the test finds them.
function keepAudioContexts() {
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...options) {
      super(...options);
      (window.audioContexts = window.audioContexts || []).push(this);
    }
  };
}

test('a suspended audio graph hands the music to the timer after 250 ms and takes it back when it resumes',
     async () => {
  const { page, problems } = await web.openPage(site.browser, site.url, keepAudioContexts);
  await startShow(page);
  const suspended = await page.evaluate(async () => {
    const time = performance.now();
    await window.audioContexts[0].suspend();
    return { frames: window.kebabia.frames.length, time };
  });
  await sleep(2000);
  const onTimer = await page.evaluate(() => ({ driver: window.kebabia.driver, frames: window.kebabia.frames.length,
                                               handOvers: window.kebabia.handOvers }));
  // About 2 s less the 250 ms of frames: the show went on at its pace.
  const expected = (2000 - 250) / FrameMs;
  assert.ok(onTimer.frames - suspended.frames > expected * 0.7, `${onTimer.frames - suspended.frames} frames while suspended`);
  assert.equal(onTimer.driver, 'timer');
  assert.equal(onTimer.handOvers.length, 1);
  const late = onTimer.handOvers[0].time - suspended.time;
  assert.ok(late >= 200 && late < 1000, `the timer took over ${late.toFixed(0)} ms after the suspension`);

  await page.evaluate(() => window.audioContexts[0].resume());
  await web.until(page, k => k.driver === 'samples', undefined, 3000);
  await web.until(page, (k, n) => k.frames.length >= n + 20, onTimer.frames);
  const { frames, handOvers } = await page.evaluate(() => ({ frames: window.kebabia.frames, handOvers: window.kebabia.handOvers }));
  assert.deepEqual(handOvers.map(h => h.to), ['timer', 'samples']);
  assertTicksInStep(frames);
  assert.ok(mostFramesWithin(frames, 250) <= 7, `${mostFramesWithin(frames, 250)} frames within 250 ms: a burst`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Hidden for `ms` (another page in front, and with `frozen` the page held as a phone's browser holds a page
// in the background), then shown again: the pictures and frames of that time.
async function hideFor(page, ms, frozen) {
  const other = await site.browser.newPage();
  await other.bringToFront();
  const cdp = frozen ? await page.createCDPSession() : null;
  if (cdp) await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
  const hidden = await page.evaluate(() => ({ hidden: document.hidden, pictures: window.kebabia.pictures }));
  await sleep(ms);
  if (cdp) await cdp.send('Page.setWebLifecycleState', { state: 'active' });
  const whileHidden = await page.evaluate(() => window.kebabia.pictures);
  await page.bringToFront();
  await other.close();
  return { hidden, whileHidden };
}

for (const path of ['audio', 'timer']) {
  test(`a page hidden for 5 s comes back at the music's place, on the ${path === 'audio' ? 'audio graph' : 'timer, frozen meanwhile'}`,
       async () => {
    const noAudio = () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    };
    const { page, problems } = await web.openPage(site.browser, site.url, path === 'timer' ? noAudio : undefined);
    await startShow(page);
    const { hidden, whileHidden } = await hideFor(page, 5000, path === 'timer');
    assert.equal(hidden.hidden, true, 'the page was hidden');
    const shownAt = await page.evaluate(() => performance.now());
    await sleep(1500);
    const { frames, pictures, shownFrame, driver } = await page.evaluate(() => {
      const { frames, pictures, shownFrame, driver } = window.kebabia;
      return { frames, pictures, shownFrame, driver };
    });
    // The frame due by now, counted from the first at its pace: not a frame lost, not a frame ahead.
    const due = Math.floor((frames.at(-1).time - frames[0].time) / FrameMs);
    assert.ok(Math.abs(frames.length - 1 - due) <= 3, `frame ${frames.length - 1} shown, ${due} due`);
    // The picture waits for its sound: the graph plays up to MaxHoldMs behind the program.
    const behind = path === 'audio' ? 500 / FrameMs : 1;
    assert.ok(shownFrame >= frames.length - 1 - behind, `the canvas shows frame ${shownFrame} of ${frames.length}`);
    assertTicksInStep(frames);
    assert.equal(driver, path === 'audio' ? 'samples' : 'timer');
    assert.equal(whileHidden, hidden.pictures, 'pictures drawn while hidden');
    // Back on the canvas at once, then at the show's pace: the whole picture and a picture a frame, the frames
    // the timer caught up on computed but never drawn.
    assert.ok(pictures - whileHidden <= 3 + 1500 / FrameMs, `${pictures - whileHidden} pictures in the 1.5 s back`);
    const after = frames.filter(f => f.time > shownAt + 700);
    assert.ok(mostFramesWithin(after, 250) <= 7, `${mostFramesWithin(after, 250)} frames within 250 ms after: a burst`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
