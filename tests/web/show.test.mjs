// A whole show in the page, once: the frames keep the pace of 30 ticks, the page's own sound has every note
// of kebabia-capture's in pitch and in place (and is its recording, sample for sample), and the farewell stays
// on the canvas.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as web from './support.mjs';

const site = web.servedToBrowser();

const Rate = 48000;
// The samples where tick k first sounds, before the synthesizer's latency: each sample adds 1193180 to an
// accumulator that counts 2048 x rate per tick.
const sampleOf = k => (k === 0 ? 0 : Math.ceil(k * 2048 * Rate / 1193180) - 1);

test('a whole show keeps its pace, plays every note in pitch and in place, and ends with the farewell', async () => {
  const recorded = web.capture();
  const { page, problems } = await web.openPage(site.browser, site.url);
  await web.until(page, k => k.state === 'ready');
  await page.evaluate(() => { window.kebabia.record = true; });
  await page.mouse.click(360, 270);
  await web.until(page, k => k.state === 'ended', undefined, 120000);
  const { frames, sampleRate, status } = await page.evaluate(() => window.kebabia);
  assert.equal(status, 0);
  assert.equal(sampleRate, Rate);

  // Every frame, at the tick of the captured show; in wall time 30 ticks apart, with no drift.
  assert.equal(frames.length, recorded.log.length);
  frames.forEach((f, k) => {
    assert.equal(f.index, k);
    assert.equal(f.tick, recorded.log[k].tick, `frame ${k}'s tick`);
  });
  const ideal = web.TicksPerFrame * web.TickMs;
  const n = frames.length, mean = (n - 1) / 2;
  const tMean = frames.reduce((s, f) => s + f.time, 0) / n;
  let sxy = 0, sxx = 0;
  frames.forEach((f, k) => { sxy += (k - mean) * (f.time - tMean); sxx += (k - mean) ** 2; });
  const slope = sxy / sxx;
  const spacing = frames.slice(1).map((f, k) => f.time - frames[k].time).sort((a, b) => a - b);
  const median = spacing[Math.floor(spacing.length / 2)];
  assert.ok(Math.abs(slope / ideal - 1) < 0.03, `${slope.toFixed(3)} ms a frame over the show, not ${ideal.toFixed(3)}`);
  assert.ok(Math.abs(median - ideal) < 12, `median spacing ${median.toFixed(1)} ms, not ${ideal.toFixed(1)}`);

  // The sound the page rendered, from the clock's first sample. The first note after the lead-in's rest
  // tells the synthesizer's latency; every note after a rest must start exactly that late after its tick,
  // and every note must sound at its pitch, within a cent, away from its edges.
  const x = await web.recordedSound(page);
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
    if (note.hz === 0 || to > x.length) return;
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
  const wav = recorded.wav;
  const compared = Math.min(x.length, wav.length, sampleOf(recorded.log.at(-1).tick));
  assert.ok(compared > Rate * 50, `${compared} samples to compare`);
  let differ = -1;
  for (let i = 0; i < compared && differ < 0; ++i)
    if (Math.abs(x[i] * 32768 - wav[i]) > 1) differ = i;
  assert.equal(differ, -1, `sample ${differ}: ${x[differ] * 32768} in the page, ${wav[differ]} recorded`);

  // The farewell: "kux" on the 25-row screen, the cursor below it, and it stays.
  const farewell = await web.pictureOf(page, recorded.final, 25, 2, 1);
  assert.equal(web.mismatches(await web.canvasPixels(page), farewell), 0, 'the farewell on the canvas');
  assert.deepEqual(problems, []);
});
