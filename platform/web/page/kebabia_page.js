// The page's side of kebabia, appended to the program's script (kebabia.js): the canvas, the start gesture,
// the audio graph or the timer, keys and taps, fullscreen, play again and the loop.
//
// The program runs suspended between its waits; these callbacks run while it waits. window.kebabia tells what
// the page is doing (its state, the clock, every frame drawn with its player tick and time, run by run), which
// the tests and benchmarks read.
(() => {
  'use strict';

  const Width = 720, Height = 400;      // the pixel function's picture
  const AreaWidth = 4, AreaHeight = 3;  // the shape of the PC's monitor
  const SampleRate = 48000;             // asked for; the graph's own rate is what the clock counts
  // The graph's buffers: some 50 ms, which costs the browser much less than its shortest ones; pictures wait
  // for their sound (MaxHoldMs), so they keep with the music all the same.
  const LatencyHint = 0.05;
  // The worklet is sent the program's samples up to 2048 at a time (43 ms; frames come every 51 ms; fewer when
  // the program is to serve its play event first) and holds two such ahead of what it plays, so that a busy
  // moment of the page never leaves it short.
  const WorkletChunk = 2048, WorkletAhead = 4096;
  const FadeSamples = 240;              // 5 ms: the worklet's fade when the show ends
  const ScriptBufferSamples = 512;      // the fallback's buffer: at 1024 it was called too seldom
  const AudioStartLimitMs = 1000;       // a graph not running by then gives no sound: the timer takes over
  const WatchMs = 50;                   // how often the clock looks whether the graph still runs
  const TimerMs = 4;
  const DoubleTapMs = 300, DoubleTapDistance = 40;  // a second tap this soon and this near is a double tap

  const settings = new URLSearchParams(window.location.search);
  const loop = settings.has('loop');
  const touch = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  const screen = document.getElementById('screen');
  const fullscreenButton = document.getElementById('fullscreen');
  const againButton = document.getElementById('again');
  const message = document.getElementById('message');
  // Desynchronized: the canvas reaches the screen without waiting for the page's own frame, which costs
  // the browser much less at every picture.
  const screenContext = screen.getContext('2d', { alpha: false, desynchronized: true });

  const page = {
    state: 'loading',        // loading, ready (the invitation shown), starting, running, ended, failed
    loop,                    // index.html?loop: each run holds its farewell, then the show starts again
    touch,                   // the page invites a tap
    clock: '',               // what drives the player, once running
    driver: '',              // samples or timer: which of the clock's two drives it now
    handOvers: [],           // { to, frame, time } each time the other one takes over
    error: '',
    status: null,            // the program's exit status once ended
    runs: [],                // { clock, frames, recorded, status, farewell, startTime, endTime } for each run
    // The current run's frames, each { index: part * 256 + frame, tick, time (drawn by the program), shown
    // (when its picture reached the canvas; none for one passed over) }.
    frames: [],
    shownFrame: -1,          // the index of the frame on the canvas (-1: none yet)
    pictures: 0,             // how many times pictures reached the canvas
    firstPictureTime: null,  // performance.now() when the first picture reached the canvas (the invitation)
    startTime: null,         // ... when the latest start gesture came
    showPictureTime: null,   // ... and when the first run's first picture reached the canvas
    hold: false,             // tests: while true the canvas keeps the picture it has
    record: false,           // tests: keep every sample the program renders in the run's `recorded`
    recorded: [],
    sampleRate: 0,
    pictureOf: null,         // tests: (cells, rows, cursorRow, cursorColumn) -> RGBA of the pixel function
  };
  window.kebabia = page;

  let program = null;        // the module, from before main runs
  let image = null;          // a view of the program's picture, no copy
  let imagePointer = 0;      // ... and where it is in the program's memory
  let lastFrame = -1;
  let audio = null;          // { context, output, start, flush, close }
  let stale = true;          // the canvas misses pictures: the next one goes to it whole
  let catchingUp = false;    // the page was hidden: the timer gives the music's lost time back
  const startKeys = new Set();  // the start gesture's key, held: its repeats are not the program's

  function fail(why) {
    page.state = 'failed';
    page.error = why;
    message.textContent = 'kebabia cannot run here: ' + why;
    message.hidden = false;
    againButton.hidden = true;
    if (audio) audio.close();
    audio = null;
  }

  // ---- The picture: the program's 720 x 400 dots, prescaled by whole factors without smoothing, then
  // smoothed once into the largest 4:3 area the canvas has, as the window does it. The program does both
  // at once, into its own picture of the area (kebabia_area_*), redrawing only the rows of the area whose
  // dots changed, and the page puts those rows on the canvas: Chromium's canvas spends much more on a
  // smoothing drawImage than the program does, and a picture without changes is not put on the canvas.
  //
  // A frame's picture waits until its sound is heard, as the machine holds a screen for its sound: the
  // graph plays some way behind the program. Waiting pictures are copies, made in a few buffers.

  const MaxHoldMs = 500;     // the graph's output plays this late at most (headless Chromium: 300 ms)
  const pending = [];        // { picture, changed, frame, due } in order
  const spare = [];          // ImageData to copy pictures into
  let pendingTimer = 0;
  let lastTick = -1;

  let layout = null;  // { width, height, x, y, w, h }
  let area = null;    // an ImageData of the program's picture of the area, no copy

  function currentLayout() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(screen.clientWidth * ratio));
    const height = Math.max(1, Math.round(screen.clientHeight * ratio));
    if (layout && layout.width === width && layout.height === height) return layout;
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;  // clears the canvas to opaque black: the bars
      screen.height = height;
    }
    let w = width, h = height;
    if (width * AreaHeight > height * AreaWidth) w = Math.floor(height * AreaWidth / AreaHeight);
    else h = Math.floor(width * AreaHeight / AreaWidth);
    const x = Math.floor((width - w) / 2), y = Math.floor((height - h) / 2);
    const pointer = program._kebabia_area_resize(w, h);
    if (!pointer) throw new Error(`no memory for a picture of ${w} x ${h} dots`);
    layout = { width, height, x, y, w, h, pointer };
    area = null;
    stale = true;
    return layout;
  }

  // `picture` (an ImageData of the program's dots) on the canvas, if it `changed` or the canvas misses some.
  function draw(picture, changed) {
    const live = picture === image;  // the program's own picture (its memory may grow in currentLayout)
    const l = currentLayout();
    if (!stale && !changed) return;
    let from = imagePointer;
    if (!live) {
      from = program._kebabia_area_input();
      program.HEAPU8.set(picture.data, from);
    }
    const rows = program._kebabia_area_update(from);
    const heap = program.HEAPU8.buffer;
    if (!area || area.data.buffer !== heap)
      area = new ImageData(new Uint8ClampedArray(heap, l.pointer, l.w * l.h * 4), l.w, l.h);
    if (stale) screenContext.putImageData(area, l.x, l.y);
    else if (rows) screenContext.putImageData(area, l.x, l.y, 0, rows >>> 16, l.w, (rows & 0xFFFF) - (rows >>> 16));
    stale = false;
  }

  function canDraw() {
    return !page.hold && !document.hidden && !(catchingUp && timerClock);
  }

  function shown(frame) {
    page.shownFrame = frame;
    const record = page.frames[frame];
    if (record && record.index === frame && record.shown === undefined) record.shown = performance.now();
    ++page.pictures;
    if (page.firstPictureTime === null) page.firstPictureTime = performance.now();
    if (page.showPictureTime === null && page.state === 'running') page.showPictureTime = performance.now();
  }

  function dropPending() {
    for (const p of pending) spare.push(p.picture);
    pending.length = 0;
    clearTimeout(pendingTimer);
    pendingTimer = 0;
  }

  function drawPending() {
    pendingTimer = 0;
    if (!canDraw()) {
      dropPending();
      stale = true;
      return;
    }
    const now = performance.now();
    let due = 0;
    while (due < pending.length && pending[due].due <= now + 1) ++due;
    if (due > 0) {
      const shownNow = pending.splice(0, due);
      const last = shownNow[shownNow.length - 1];
      draw(last.picture, shownNow.some(p => p.changed));
      shown(last.frame);
      for (const p of shownNow) spare.push(p.picture);
    }
    if (pending.length) pendingTimer = setTimeout(drawPending, Math.max(0, pending[0].due - performance.now()));
  }

  function present(pointer, changed) {
    const heap = program.HEAPU8.buffer;
    if (!image || image.data.buffer !== heap || imagePointer !== pointer)
      image = new ImageData(new Uint8ClampedArray(heap, pointer, Width * Height * 4), Width, Height);
    imagePointer = pointer;
    if (!canDraw()) {
      dropPending();
      stale = true;
      return;
    }
    // The screen a key ended the show with is shown at once: the sound is cut at once too.
    const now = performance.now();
    const due = keyTurn ? -Infinity : Math.min(heardAt(lastTick), now + MaxHoldMs);
    if (due <= now + 1) {
      // Due now: it passes over any that wait.
      if (pending.some(p => p.changed)) stale = true;
      dropPending();
      draw(image, changed);
      shown(lastFrame);
      return;
    }
    const copy = spare.pop() || new ImageData(Width, Height);
    copy.data.set(image.data);
    pending.push({ picture: copy, changed, frame: lastFrame, due });
    if (!pendingTimer) pendingTimer = setTimeout(drawPending, Math.max(0, pending[0].due - now));
  }

  // The whole of the program's latest picture again, where the canvas missed some or changed its size.
  function redraw() {
    if (!image || !canDraw()) return;
    dropPending();
    stale = true;
    draw(image, true);
    shown(lastFrame);
  }

  // ---- Sound. The program's clock counts the samples it renders, so the graph must run before the program
  // starts; until then, and between runs, it plays silence. An AudioWorklet plays what the page sends it
  // through its port, and says every chunk played how much it holds and when it plays next; a
  // ScriptProcessorNode, where there is no worklet, asks the program itself. Either way the page knows at
  // what time of the graph each sample sent plays (`stream`), and so when each frame's sound is heard.

  const WorkletSource = `
class KebabiaOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];
    this.at = 0;
    this.held = 0;
    this.received = 0;
    this.fade = -1;  // samples left of a fade out; 0: silent until the next flush
    this.every = options.processorOptions.every;
    this.fadeSamples = options.processorOptions.fadeSamples;
    this.untilReport = this.every;
    this.port.onmessage = event => {
      if (event.data === 'flush' || event.data === 'fade') {
        this.fade = event.data === 'fade' ? this.fadeSamples : -1;
        if (event.data === 'flush') this.drop();
        return;
      }
      this.received += event.data.length;
      if (this.fade === 0) return;
      this.chunks.push(event.data);
      this.held += event.data.length;
    };
  }
  drop() {
    this.chunks = [];
    this.at = 0;
    this.held = 0;
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.at);
      out.set(chunk.subarray(this.at, this.at + n), i);
      i += n;
      this.at += n;
      if (this.at === chunk.length) {
        this.chunks.shift();
        this.at = 0;
      }
    }
    out.fill(0, i);
    this.held -= i;
    if (this.fade > 0) {
      for (let k = 0; k < out.length; ++k) out[k] *= Math.max(0, this.fade - k) / this.fadeSamples;
      this.fade = Math.max(0, this.fade - out.length);
      if (this.fade === 0) this.drop();
    }
    this.untilReport -= out.length;
    if (this.untilReport <= 0) {
      this.untilReport += this.every;
      this.port.postMessage([this.received, this.held, currentFrame + out.length]);
    }
    return true;
  }
}
registerProcessor('kebabia-output', KebabiaOutput);
`;

  // Samples sent to the graph, counted from its opening: `sent` so far; the first of the samples that drive
  // the player now (`start`, null until the next is sent); and an `anchor`: sample `index` plays at frame
  // `frame` of the graph's time.
  const stream = { sent: 0, start: -1, anchor: null };

  // The program's next samples, up to `count` (fewer when it is to serve its play event first), as a view
  // into its memory; null for silence.
  function renderSamples(count, servedInTurn) {
    const clock = program ? program.kebabiaClock || 0 : 0;
    const rendered = clock ? program._kebabia_audio_render(clock, count, servedInTurn ? 1 : 0) : 0;
    if (!rendered) return null;
    const at = program._kebabia_audio_samples(clock) >> 2;
    if (stream.start === null) stream.start = stream.sent;
    stream.sent += rendered;
    return program.HEAPF32.subarray(at, at + rendered);
  }

  function keep(samples) {
    if (page.record) page.recorded.push(samples.slice());
  }

  // When tick `tick`'s sound is heard, on performance.now()'s clock; -Infinity when no samples drive, or
  // the graph cannot tell.
  function heardAt(tick) {
    const clock = program.kebabiaClock || 0;
    if (!audio || !clock || tick < 0 || stream.start === null || stream.start < 0 || !stream.anchor) return -Infinity;
    const sample = program._kebabia_clock_heard_sample(clock, tick);
    if (sample < 0) return -Infinity;
    const context = audio.context;
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (!stamp || !stamp.performanceTime) return -Infinity;
    const frame = stream.anchor.frame + (stream.start + sample - stream.anchor.index);
    return stamp.performanceTime + (frame / context.sampleRate - stamp.contextTime) * 1000;
  }

  // The worklet's node, fed WorkletChunk samples at a time until it holds WorkletAhead; or null where the
  // browser has no worklet or cannot load one.
  async function workletOutput(context) {
    if (!context.audioWorklet || typeof AudioWorkletNode !== 'function') return null;
    const url = URL.createObjectURL(new Blob([WorkletSource], { type: 'text/javascript' }));
    try {
      await context.audioWorklet.addModule(url);
    } catch (e) {
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
    const node = new AudioWorkletNode(context, 'kebabia-output', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { every: WorkletChunk, fadeSamples: FadeSamples },
    });
    let received = 0, held = 0;
    // A chunk is gathered from the pieces the program renders between its play events and sent whole: one
    // message to the worklet per chunk, however many events fall in it.
    let chunk = new Float32Array(WorkletChunk), filled = 0;
    const send = () => {
      if (!filled) return;
      const part = filled === WorkletChunk ? chunk : chunk.slice(0, filled);
      if (part === chunk) chunk = new Float32Array(WorkletChunk);
      filled = 0;
      keep(part);
      node.port.postMessage(part, [part.buffer]);
    };
    const more = new MessageChannel();  // the chunk goes on once the program has served what its piece raised
    const feed = () => {
      if (held + stream.sent - received >= WorkletAhead) {
        send();
        return;
      }
      const samples = renderSamples(WorkletChunk - filled, true);
      if (!samples) {
        send();
        return;
      }
      chunk.set(samples, filled);
      filled += samples.length;
      if (filled === WorkletChunk) send();
      more.port2.postMessage(0);
    };
    more.port1.onmessage = feed;
    node.port.onmessage = event => {
      const [got, holds, nextFrame] = event.data;
      received = got;
      held = holds;
      stream.anchor = { index: received - held, frame: nextFrame };
      feed();
    };
    node.connect(context.destination);
    return {
      node, name: 'worklet', bufferSamples: WorkletChunk,
      flush() {
        // Stale as well: never sent, so not counted as sent.
        stream.sent -= filled;
        filled = 0;
        node.port.postMessage('flush');
      },
      fade() { node.port.postMessage('fade'); },
      close() {
        node.port.onmessage = null;
        more.port1.onmessage = null;
        node.disconnect();
      },
    };
  }

  function scriptOutput(context) {
    const node = context.createScriptProcessor(ScriptBufferSamples, 0, 1);
    node.onaudioprocess = event => {
      const out = event.outputBuffer.getChannelData(0);
      const index = stream.sent;
      const samples = renderSamples(out.length, false);
      if (!samples) {
        out.fill(0);
        return;
      }
      out.set(samples);
      stream.anchor = { index, frame: Math.round(event.playbackTime * context.sampleRate) };
      keep(out);
    };
    node.connect(context.destination);
    return {
      node, name: 'script processor', bufferSamples: node.bufferSize,
      flush() {},
      fade() {},
      close() {
        node.onaudioprocess = null;
        node.disconnect();
      },
    };
  }

  // Resolves once `context` runs, or after AudioStartLimitMs with false.
  function running(context) {
    context.resume().catch(() => {});
    return new Promise(resolve => {
      if (context.state === 'running') return resolve(true);
      const limit = setTimeout(() => {
        context.onstatechange = null;
        resolve(false);
      }, AudioStartLimitMs);
      context.onstatechange = () => {
        if (context.state !== 'running') return;
        clearTimeout(limit);
        context.onstatechange = null;
        resolve(true);
      };
    });
  }

  // Inside the start gesture (the context made and resumed in it): the graph and its rate once it runs, or
  // why there is no sound. Later runs resume the same graph.
  let suspendTimer = 0;
  async function openAudio() {
    clearTimeout(suspendTimer);
    if (audio) {
      audio.output.flush();
      if (await running(audio.context)) return audio.start;
      audio.close();
      audio = null;
      return { whyNoSound: 'the browser started no sound' };
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return { whyNoSound: 'this browser has no Web Audio' };
    let context;
    try {
      context = new Context({ sampleRate: SampleRate, latencyHint: LatencyHint });
    } catch (e) {
      try {
        context = new Context();  // a browser that cannot run at the rate asked for
      } catch (e2) {
        return { whyNoSound: 'no audio output: ' + e2.message };
      }
    }
    const started = running(context);
    const output = (await workletOutput(context)) || scriptOutput(context);
    const close = () => {
      output.close();
      context.close().catch(() => {});
    };
    if (!(await started)) {
      close();
      return { whyNoSound: 'the browser started no sound' };
    }
    const start = { sampleRate: context.sampleRate, bufferSamples: output.bufferSamples, output: output.name };
    audio = { context, output, start, close };
    return start;
  }

  // The tone has faded out: a graph that plays nothing until the next run rests (the loop's plays on, since
  // no gesture will come to start it again), once it has played what it holds.
  function audioDone() {
    if (loop || !audio) return;
    const context = audio.context;
    suspendTimer = setTimeout(() => context.suspend().catch(() => {}), MaxHoldMs);
  }

  // The show ends. If a key ended it, what the graph holds of the show is faded out at once, as the screen
  // the key brought is shown at once; a show that ended by itself plays to its end.
  function audioFade() {
    if (audio && keyTurn) audio.output.fade();
  }

  // ---- The clock's watch over the graph, and its timer (see web_clocks.h).

  let watchClock = 0, watchTimer = 0;
  function watch(clock) {
    clearInterval(watchTimer);
    watchClock = clock;
    watchTimer = clock ? setInterval(() => program._kebabia_clock_watch(clock), WatchMs) : 0;
    page.driver = clock ? 'samples' : '';
  }

  let timerClock = 0, timerInterval = 0;
  const catchUpChannel = new MessageChannel();  // not held back in a hidden page as timers are
  function tick() {
    if (!timerClock) return;
    if (program._kebabia_timer_tick(timerClock, catchingUp ? 1 : 0)) catchUpChannel.port2.postMessage(0);
    else if (catchingUp && !document.hidden) {
      catchingUp = false;
      redraw();
    }
  }
  catchUpChannel.port1.onmessage = tick;
  function timer(clock) {
    clearInterval(timerInterval);
    timerClock = clock;
    timerInterval = clock ? setInterval(tick, TimerMs) : 0;
    const driver = clock ? 'timer' : watchClock ? 'samples' : '';
    if (driver && driver !== page.driver && page.state === 'running')
      page.handOvers.push({ to: driver, frame: lastFrame, time: performance.now() });
    page.driver = driver;
    if (!clock && catchingUp && !document.hidden) {
      catchingUp = false;
      redraw();
    }
  }

  // A hidden page draws nothing; its music goes on (on the graph, or the timer catching up on what the
  // browser held back), and the picture it comes back to is the music's.
  function backInView() {
    if (document.hidden) return;
    if (timerClock) tick();
    else if (catchingUp) {
      catchingUp = false;
      redraw();
    }
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) catchingUp = true;
    else backInView();
  });
  document.addEventListener('freeze', () => { catchingUp = true; });
  document.addEventListener('resume', backInView);

  // ---- Starting a run: the first on the start gesture, later ones on play again or the loop.

  function startShow() {
    if (page.state !== 'ready' && page.state !== 'ended') return false;
    page.state = 'starting';
    page.startTime = performance.now();
    againButton.hidden = true;
    screen.setAttribute('aria-label', touch ? 'kebabia, a text-mode demo: a tap ends it'
                                            : 'kebabia, a text-mode demo: any key ends it');
    openAudio().then(start => {
      page.sampleRate = start.sampleRate || 0;
      const run = { clock: '', frames: [], recorded: [], status: null, farewell: null,
                    startTime: page.startTime, endTime: null };
      page.runs.push(run);
      page.frames = run.frames;
      page.recorded = run.recorded;
      lastFrame = -1;
      lastTick = -1;
      program.kebabiaStart(start);
    });
    return true;
  }

  // A run has ended: with `again`, the loop's next follows at once (the run has held its farewell).
  function ended(status, farewell, again) {
    const run = page.runs[page.runs.length - 1];
    run.status = status;
    run.farewell = farewell;
    run.endTime = performance.now();
    page.status = status;
    page.state = 'ended';
    if (again) {
      startShow();
      return;
    }
    againButton.hidden = false;
    screen.setAttribute('aria-label', 'kebabia, a text-mode demo: ended; ' +
                        (touch ? 'tap to play it again' : 'press Enter to play it again'));
  }

  // ---- Keys: the DOM's code and key go to the program, which maps them as the window's keys are mapped.
  // The start gesture is a key that starts sound in every browser: not a modifier or a lock alone, not
  // Escape, not one of the browser's own (function keys, Ctrl or the system key held), not a repeat.

  const Modifier = { Shift: 1, Ctrl: 2, Alt: 4, AltGraph: 8, CapsLock: 16, NumLock: 32 };
  const NotGestures = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
                               'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'Escape', 'Tab',
                               'Unidentified', 'Process', 'Dead']);

  function startsShow(event) {
    return !event.repeat && !event.ctrlKey && !event.metaKey && !event.altKey && !NotGestures.has(event.key) &&
           !/^F\d+$/.test(event.key);
  }

  // While the program answers a key the page has just sent.
  let keyTurn = false;

  function sendKey(event) {
    const display = program.kebabiaDisplay;
    if (!display) return;
    keyTurn = true;
    setTimeout(() => { keyTurn = false; });
    const text = program._kebabia_key_text(display);
    const codeBytes = program.stringToUTF8(event.code || '', text, 48);
    program.stringToUTF8(event.key || '', text + codeBytes + 1, 127 - codeBytes);
    const state = name => (event.getModifierState && event.getModifierState(name)) || false;
    const modifiers = (event.shiftKey ? Modifier.Shift : 0) | (event.ctrlKey ? Modifier.Ctrl : 0) |
                      (event.altKey ? Modifier.Alt : 0) | (state('AltGraph') ? Modifier.AltGraph : 0) |
                      (state('CapsLock') ? Modifier.CapsLock : 0) | (state('NumLock') ? Modifier.NumLock : 0);
    program._kebabia_key_down(display, modifiers);
  }

  document.addEventListener('keydown', event => {
    if (page.state === 'ready' || page.state === 'ended') {
      if (!startsShow(event)) return;
      if ((page.state === 'ready' || event.key === 'Enter') && startShow()) {
        startKeys.add(event.code);
        event.preventDefault();
      }
      return;
    }
    if (page.state !== 'running') return;
    if (startKeys.has(event.code)) return;  // the start key still held, repeating
    // Keys go to the show; the browser keeps its own shortcuts.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
    sendKey(event);
  });
  document.addEventListener('keyup', event => startKeys.delete(event.code));

  // ---- Taps (touch and pen), and the mouse's click. A tap starts the show (its pointerup is the gesture
  // that lets sound start), and later ends it as a key does; a double tap is the fullscreen switch, as a
  // double-click is, so a tap ends the show only once no second tap has come. A mouse starts the show with
  // a click and never ends it: its double-click is the fullscreen switch.

  const isControl = target => target === fullscreenButton || target === againButton ||
                              fullscreenButton.contains(target) || againButton.contains(target);
  let lastTap = null;      // { time, x, y } of a tap that a second one would make a double tap
  let latestTapTime = -Infinity;
  let tapEnd = 0;

  function tap(event) {
    const now = performance.now();
    latestTapTime = now;
    if (lastTap && now - lastTap.time < DoubleTapMs &&
        Math.hypot(event.clientX - lastTap.x, event.clientY - lastTap.y) < DoubleTapDistance) {
      lastTap = null;
      clearTimeout(tapEnd);
      tapEnd = 0;
      toggleFullscreen();
      return;
    }
    lastTap = { time: now, x: event.clientX, y: event.clientY };
    if (page.state === 'ready' || page.state === 'ended') {
      startShow();
      return;
    }
    if (page.state !== 'running') return;
    clearTimeout(tapEnd);
    tapEnd = setTimeout(() => {
      tapEnd = 0;
      if (page.state === 'running') sendKey({ code: 'Space', key: ' ' });
    }, DoubleTapMs);
  }

  document.addEventListener('pointerup', event => {
    if (event.pointerType === 'mouse' || !event.isPrimary || isControl(event.target)) return;
    tap(event);
  });
  document.addEventListener('click', event => {
    if (isControl(event.target)) return;
    // A tap's click (a MouseEvent without pointerType in some browsers) was the tap's.
    if ((event.pointerType && event.pointerType !== 'mouse') || performance.now() - latestTapTime < 1000) return;
    if (page.state === 'ready') startShow();
  });

  // ---- Fullscreen: a double-click or double tap on the picture, or the button, never a key (every key is
  // the show's).

  const fullscreenEnabled = document.fullscreenEnabled || document.webkitFullscreenEnabled;
  if (!fullscreenEnabled) fullscreenButton.hidden = true;  // a phone that gives no page fullscreen

  function toggleFullscreen() {
    const call = (object, ...names) => {
      const f = names.map(n => object[n]).find(f => typeof f === 'function');
      const result = f && f.call(object);
      if (result && result.catch) result.catch(() => {});
    };
    if (document.fullscreenElement || document.webkitFullscreenElement)
      call(document, 'exitFullscreen', 'webkitExitFullscreen');
    else call(screen, 'requestFullscreen', 'webkitRequestFullscreen');
  }
  screen.addEventListener('dblclick', () => {
    if (performance.now() - latestTapTime > 1000) toggleFullscreen();  // a double tap's was the tap's
  });
  fullscreenButton.addEventListener('click', () => {
    fullscreenButton.blur();  // keys must not press it again
    toggleFullscreen();
  });
  againButton.addEventListener('click', () => {
    againButton.blur();
    startShow();
  });
  // The button shows while the pointer moves, and goes with the pointer after a moment of stillness; on a
  // touch screen it stays.
  let pointerTimer = 0;
  document.addEventListener('pointermove', () => {
    document.body.classList.add('pointer');
    document.body.classList.remove('pointer-hidden');
    clearTimeout(pointerTimer);
    pointerTimer = setTimeout(() => {
      document.body.classList.remove('pointer');
      document.body.classList.add('pointer-hidden');
    }, 2000);
  });
  window.addEventListener('resize', redraw);
  document.addEventListener('fullscreenchange', redraw);
  document.addEventListener('webkitfullscreenchange', redraw);

  // ---- The program.

  if (typeof WebAssembly !== 'object') {
    fail('this browser has no WebAssembly');
    return;
  }
  screen.setAttribute('aria-label', touch ? 'kebabia, a text-mode demo: tap to start'
                                          : 'kebabia, a text-mode demo: click or press a key to start');
  createKebabia({
    onRuntimeInitialized() { program = this; },  // before main: the first picture comes from main
    kebabiaPrompt: () => (touch ? 'Tap to start' : 'Click or press a key to start'),
    kebabiaLoops: () => loop,
    kebabiaPresent: present,
    kebabiaFrame(part, frame, tick) {
      lastFrame = part * 256 + frame;
      lastTick = tick;
      page.frames.push({ index: lastFrame, tick, time: performance.now() });
    },
    kebabiaRunning(clock) {
      page.clock = clock;
      page.runs[page.runs.length - 1].clock = clock;
      page.state = 'running';
    },
    kebabiaEnded: ended,
    kebabiaFailed: fail,
    kebabiaAudioDone: audioDone,
    kebabiaAudioFlush() { if (audio) audio.output.flush(); },
    kebabiaAudioFade: audioFade,
    kebabiaSamplesStart() { stream.start = null; },
    kebabiaWatch: watch,
    kebabiaTimer: timer,
    onAbort(what) { fail('the program stopped (' + what + ')'); },
  }).then(() => {
    if (page.state === 'loading') page.state = 'ready';
  }, error => fail(String(error && error.message || error)));

  let pictureMaker = 0;  // made once, on the first picture asked for
  page.pictureOf = (cells, rows, cursorRow, cursorColumn) => {
    if (!pictureMaker) pictureMaker = program._kebabia_picture_maker();
    if (!pictureMaker) return null;
    program.HEAPU8.set(cells.subarray(0, rows * 160), program._kebabia_picture_cells(pictureMaker));
    const pointer = program._kebabia_picture_of(pictureMaker, rows, cursorRow, cursorColumn);
    return pointer ? program.HEAPU8.slice(pointer, pointer + Width * Height * 4) : null;
  };
})();
