// A whole show in the page, with its loop setting: the frames keep the pace of 30 ticks on the canvas, the
// page's own sound has every note of kebabia-capture's in pitch and in place (and is its recording, sample
// for sample), the farewell stays on the canvas for its hold, and then the show starts again from its
// start-up, frame for frame and sample for sample as the first time, until a key ends it for good.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const Rate = 48000;
const sampleOf = k => web.sampleOf(k, Rate);

test('a whole show keeps its pace, plays every note in pitch and in place, holds the farewell and loops exactly',
     async () => {
  const recorded = web.capture();
  const { page, problems } = await web.openPage(site.browser, site.url + '?loop');
  await web.until(page, k => k.state === 'ready');
  await page.evaluate(() => { window.kebabia.record = true; });
  await page.mouse.click(360, 270);
  await web.until(page, (k, n) => k.frames.length === n, recorded.log.length, 120000);

  // The farewell: "kux" on the 25-row screen, the cursor below it, on the canvas for the hold.
  await sleep(800);
  const farewell = await web.pictureOf(page, recorded.final, 25, 2, 1);
  assert.equal(web.mismatches(await web.canvasPixels(page), farewell), 0, 'the farewell on the canvas');
  await web.until(page, k => k.runs.length === 2 && k.frames.length >= 60, undefined, 15000);
  const { frames, status, farewell: byItself } = await page.evaluate(() => {
    const { frames, status, farewell } = window.kebabia.runs[0];
    return { frames, status, farewell };
  });
  assert.equal(status, 0);
  assert.equal(byItself, true, 'the show ended by itself');
  assert.equal(await page.evaluate(() => window.kebabia.sampleRate), Rate);

  // The loop: after the farewell's hold (the window's 2 s, in the music's ticks) the show starts again from
  // its start-up.
  const [first, second] = await page.evaluate(() => window.kebabia.runs.map(r => ({ startTime: r.startTime,
    clock: r.clock, ticks: r.frames.map(f => f.tick), lastFrameTime: r.frames.at(-1)?.time })));
  const hold = second.startTime - first.lastFrameTime;
  assert.ok(hold >= 1950 && hold < 2500, `the farewell held ${hold.toFixed(0)} ms`);

  // Every frame, at the tick of the captured show; on the canvas 30 ticks apart, with no drift.
  assert.equal(frames.length, recorded.log.length);
  frames.forEach((f, k) => {
    assert.equal(f.index, k);
    assert.equal(f.tick, recorded.log[k].tick, `frame ${k}'s tick`);
  });
  const ideal = web.TicksPerFrame * web.TickMs;
  const drawn = frames.filter(f => f.shown !== undefined);
  assert.ok(drawn.length > frames.length * 0.95, `${drawn.length} of ${frames.length} frames reached the canvas`);
  const n = drawn.length, mean = drawn.reduce((s, f) => s + f.index, 0) / n;
  const tMean = drawn.reduce((s, f) => s + f.shown, 0) / n;
  let sxy = 0, sxx = 0;
  drawn.forEach(f => { sxy += (f.index - mean) * (f.shown - tMean); sxx += (f.index - mean) ** 2; });
  const slope = sxy / sxx;
  const spacing = drawn.slice(1).map((f, k) => (f.shown - drawn[k].shown) / (f.index - drawn[k].index))
    .sort((a, b) => a - b);
  const median = spacing[Math.floor(spacing.length / 2)];
  assert.ok(Math.abs(slope / ideal - 1) < 0.03, `${slope.toFixed(3)} ms a frame over the show, not ${ideal.toFixed(3)}`);
  assert.ok(Math.abs(median - ideal) < 12, `median spacing ${median.toFixed(1)} ms, not ${ideal.toFixed(1)}`);

  // The sound the page rendered, from the clock's first sample. The first note after the lead-in's rest
  // tells the synthesizer's latency; every note after a rest must start exactly that late after its tick,
  // and every note that ends before the show does (at its last frame) must sound at its pitch, within a
  // cent, away from its edges.
  const x = await web.recordedSound(page, 0);
  const notes = recorded.notes;
  const firstTone = notes.find(note => note.hz > 0);
  let firstSound = 0;
  while (firstSound < x.length && x[firstSound] === 0) ++firstSound;
  const latency = firstSound - sampleOf(firstTone.tick);
  assert.ok(latency >= 0 && latency <= Rate * 0.005, `latency ${latency} samples`);
  const fade = Rate / 500;
  const wrong = [];
  let onsets = 0, pitches = 0;
  notes.forEach((note, i) => {
    const from = sampleOf(note.tick) + latency, to = sampleOf(note.tick + note.length) + latency;
    if (note.hz === 0 || to > x.length || note.tick + note.length > recorded.log.at(-1).tick) return;
    if (i > 0 && notes[i - 1].hz === 0) {
      ++onsets;
      if (x[from - 1] !== 0 || x[from] === 0) wrong.push(`note ${i} at tick ${note.tick} does not start at sample ${from}`);
    }
    ++pitches;
    const hz = web.pitchHz(x, from + fade, to - fade, Rate);
    if (Math.abs(web.cents(hz, note.hz)) > 1) wrong.push(`note ${i} at tick ${note.tick}: ${hz.toFixed(3)} Hz, not ${note.hz}`);
  });
  assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} of ${pitches} notes wrong`);
  assert.ok(onsets > 100 && pitches > 2000, `${onsets} onsets and ${pitches} notes measured`);

  // And sample for sample, the sound kebabia-capture records from the same synthesizer (16 bits of it), up
  // to the last frame, where the show ends: the page fades out when its program next runs.
  const compared = Math.min(x.length, recorded.wav.length, sampleOf(recorded.log.at(-1).tick));
  assert.ok(compared > Rate * 50, `${compared} samples to compare`);
  const differ = web.firstDifference(x, recorded.wav, compared);
  assert.equal(differ, -1, `sample ${differ}: ${x[differ] * 32768} in the page, ${recorded.wav[differ]} recorded`);

  // The second run: the same frames at the same ticks and the same samples as the first.
  assert.equal(second.clock, first.clock);
  assert.deepEqual(second.ticks, recorded.log.slice(0, second.ticks.length).map(f => f.tick));
  const again = await web.recordedSound(page, 1);
  const comparedAgain = Math.min(again.length, sampleOf(second.ticks.at(-1)));
  assert.ok(comparedAgain > Rate * 2, `${comparedAgain} samples of the second run to compare`);
  assert.equal(web.firstDifference(again, recorded.wav, comparedAgain), -1, 'the second run\'s sound');

  // A key ends it as always, and no run follows.
  await page.keyboard.press('KeyX');
  await web.until(page, k => k.state === 'ended', undefined, 5000);
  await sleep(2500);
  const end = await page.evaluate(() => ({ runs: window.kebabia.runs.length, state: window.kebabia.state,
                                           again: !document.getElementById('again').hidden }));
  assert.deepEqual(end, { runs: 2, state: 'ended', again: true });
  assert.deepEqual(problems, []);
});
