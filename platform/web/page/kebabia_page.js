// The page's side of kebabia, appended to the program's script (kebabia.js): the canvas, the start gesture,
// the audio graph or the timer, keys, fullscreen.
//
// The program runs suspended between its waits; these callbacks run while it waits. window.kebabia tells what
// the page is doing (its state, the clock, every frame drawn with its player tick and time), which the tests
// and benchmarks read.
(() => {
  'use strict';

  const Width = 720, Height = 400;      // the pixel function's picture
  const AreaWidth = 4, AreaHeight = 3;  // the shape of the PC's monitor
  const MaxPrescale = 8;
  const SampleRate = 48000;             // asked for; the graph's own rate is what the clock counts
  const BufferSamples = 512;            // 10.7 ms: frames come every 51 ms, and a step never runs dry
  const AudioStartLimitMs = 1000;       // a graph not running by then gives no sound: the timer takes over

  const screen = document.getElementById('screen');
  const fullscreenButton = document.getElementById('fullscreen');
  const message = document.getElementById('message');
  const screenContext = screen.getContext('2d', { alpha: false });
  const source = document.createElement('canvas');
  source.width = Width;
  source.height = Height;
  const sourceContext = source.getContext('2d', { alpha: false });
  const prescaled = document.createElement('canvas');
  const prescaledContext = prescaled.getContext('2d', { alpha: false });

  const page = {
    state: 'loading',        // loading, ready (the invitation shown), starting, running, ended, failed
    clock: '',               // what drives the player, once running
    error: '',
    status: null,            // the program's exit status once ended
    frames: [],              // { index: part * 256 + frame, tick, time } for every frame drawn
    shownFrame: -1,          // the index of the frame on the canvas (-1: none yet)
    firstPictureTime: null,  // performance.now() when the first picture reached the canvas (the invitation)
    startTime: null,         // ... when the start gesture came
    showPictureTime: null,   // ... and when the show's first picture reached the canvas
    hold: false,             // tests: while true the canvas keeps the picture it has
    record: false,           // tests: keep every sample the program renders in `recorded`
    recorded: [],
    sampleRate: 0,
    pictureOf: null,         // tests: (cells, rows, cursorRow, cursorColumn) -> RGBA of the pixel function
  };
  window.kebabia = page;

  let program = null;        // the module, from before main runs
  let image = null;          // a view of the program's picture, no copy
  let lastFrame = -1;
  let audio = null;          // { context, node }
  const startKeys = new Set();  // the start gesture's key, held: its repeats are not the program's

  function fail(why) {
    page.state = 'failed';
    page.error = why;
    message.textContent = 'kebabia cannot run here: ' + why;
    message.hidden = false;
    closeAudio();
  }

  // ---- The picture: the program's 720 x 400 dots, prescaled by whole factors without smoothing, then
  // smoothed once into the largest 4:3 area the canvas has, as the window does it.

  function blit() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(screen.clientWidth * ratio));
    const height = Math.max(1, Math.round(screen.clientHeight * ratio));
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;  // clears the canvas to opaque black: the bars
      screen.height = height;
    }
    let w = width, h = height;
    if (width * AreaHeight > height * AreaWidth) w = Math.floor(height * AreaWidth / AreaHeight);
    else h = Math.floor(width * AreaHeight / AreaWidth);
    const x = Math.floor((width - w) / 2), y = Math.floor((height - h) / 2);
    const kx = Math.min(MaxPrescale, Math.max(1, Math.ceil(w / Width)));
    const ky = Math.min(MaxPrescale, Math.max(1, Math.ceil(h / Height)));
    let picture = source;
    if (kx > 1 || ky > 1) {
      if (prescaled.width !== Width * kx || prescaled.height !== Height * ky) {
        prescaled.width = Width * kx;
        prescaled.height = Height * ky;
      }
      prescaledContext.imageSmoothingEnabled = false;
      prescaledContext.drawImage(source, 0, 0, prescaled.width, prescaled.height);
      picture = prescaled;
    }
    screenContext.imageSmoothingEnabled = true;
    screenContext.drawImage(picture, x, y, w, h);
  }

  function present(pointer) {
    const heap = program.HEAPU8.buffer;
    if (!image || image.data.buffer !== heap || image.data.byteOffset !== pointer)
      image = new ImageData(new Uint8ClampedArray(heap, pointer, Width * Height * 4), Width, Height);
    if (page.hold) return;
    sourceContext.putImageData(image, 0, 0);
    blit();
    page.shownFrame = lastFrame;
    if (page.firstPictureTime === null) page.firstPictureTime = performance.now();
    if (page.showPictureTime === null && page.state === 'running') page.showPictureTime = performance.now();
  }

  // ---- Sound: a ScriptProcessorNode pulls the program's samples. The program's clock counts them, so the
  // node must exist before the program starts; until then it renders silence.

  function render(event) {
    const out = event.outputBuffer.getChannelData(0);
    const pointer = program ? program._kebabia_audio_render(program.kebabiaAudioClock || 0, out.length) : 0;
    if (!pointer) {
      out.fill(0);
      return;
    }
    const at = pointer >> 2;
    out.set(program.HEAPF32.subarray(at, at + out.length));
    if (page.record) page.recorded.push(out.slice());
  }

  function closeAudio() {
    if (!audio) return;
    audio.node.onaudioprocess = null;
    audio.node.disconnect();
    audio.context.close().catch(() => {});
    audio = null;
  }

  // Inside the start gesture: the graph, and once it runs, its rate; or why there is no sound.
  function openAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return Promise.resolve({ whyNoSound: 'this browser has no Web Audio' });
    let context;
    try {
      context = new Context({ sampleRate: SampleRate, latencyHint: 'interactive' });
    } catch (e) {
      try {
        context = new Context();  // a browser that cannot run at the rate asked for
      } catch (e2) {
        return Promise.resolve({ whyNoSound: 'no audio output: ' + e2.message });
      }
    }
    const node = context.createScriptProcessor(BufferSamples, 0, 1);
    node.onaudioprocess = render;
    node.connect(context.destination);
    audio = { context, node };
    context.resume().catch(() => {});
    return new Promise(resolve => {
      const running = () => resolve({ sampleRate: context.sampleRate, bufferSamples: node.bufferSize });
      if (context.state === 'running') return running();
      const limit = setTimeout(() => {
        context.onstatechange = null;
        closeAudio();
        resolve({ whyNoSound: 'the browser started no sound' });
      }, AudioStartLimitMs);
      context.onstatechange = () => {
        if (context.state !== 'running') return;
        clearTimeout(limit);
        context.onstatechange = null;
        running();
      };
    });
  }

  // ---- The start gesture: a click or a key that the browser takes as the user's (not Shift or Escape alone,
  // which start no sound), once the invitation is shown.

  function startGesture() {
    if (page.state !== 'ready') return false;
    if (navigator.userActivation && !navigator.userActivation.isActive) return false;
    page.state = 'starting';
    page.startTime = performance.now();
    screen.setAttribute('aria-label', 'kebabia, a text-mode demo: any key ends it');
    openAudio().then(start => {
      page.sampleRate = start.sampleRate || 0;
      program.kebabiaStart(start);
    });
    return true;
  }

  // ---- Keys: the DOM's code and key go to the program, which maps them as the window's keys are mapped.

  const Modifier = { Shift: 1, Ctrl: 2, Alt: 4, AltGraph: 8, CapsLock: 16, NumLock: 32 };

  function sendKey(event) {
    const display = program.kebabiaDisplay;
    if (!display) return;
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
    if (page.state === 'ready') {
      if (startGesture()) {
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
  document.addEventListener('pointerdown', () => startGesture());

  // ---- Fullscreen: a double-click on the picture or the button, never a key (every key is the show's).

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
  }
  screen.addEventListener('dblclick', toggleFullscreen);
  fullscreenButton.addEventListener('click', () => {
    fullscreenButton.blur();  // keys must not press it again
    toggleFullscreen();
  });
  // The button shows while the pointer moves, and goes with the pointer after a moment of stillness.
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
  window.addEventListener('resize', () => { if (page.firstPictureTime !== null) blit(); });
  document.addEventListener('fullscreenchange', () => { if (page.firstPictureTime !== null) blit(); });

  // ---- The program.

  if (typeof WebAssembly !== 'object') {
    fail('this browser has no WebAssembly');
    return;
  }
  createKebabia({
    onRuntimeInitialized() { program = this; },  // before main: the first picture comes from main
    kebabiaPresent: present,
    kebabiaFrame(part, frame, tick) {
      lastFrame = part * 256 + frame;
      page.frames.push({ index: lastFrame, tick, time: performance.now() });
    },
    kebabiaRunning(clock) {
      page.clock = clock;
      page.state = 'running';
    },
    kebabiaEnded(status) {
      page.status = status;
      page.state = 'ended';
      screen.setAttribute('aria-label', 'kebabia, a text-mode demo: ended');
    },
    kebabiaFailed: fail,
    kebabiaAudioDone: closeAudio,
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
