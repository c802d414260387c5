// The PC speaker in Web Audio: one square-wave oscillator for as long as a tone sounds. The
// browser's square oscillator is band-limited, so high notes do not alias; a ramp of half a
// millisecond at each start and stop keeps them from clicking.
//
// Each change comes with the game's own time for it (on performance.now()) and is placed on the
// audio context's timeline at one distance from that time: a note then lasts, to the sample,
// as long as the game timed it. The page cannot see exactly what the audio has rendered: the
// audio's clock moves in steps of a whole callback, and reaches the page late whenever the page
// is busy (Firefox hands it over between the page's tasks). So the distance is drawn from the
// clock's highest reading of the last few seconds, and far enough beyond it that no change of a
// run of notes falls in what is already rendered: a callback's step, the lateness of the timer
// that woke the game, and one block of rendering.

const level = 0.18; // about -15 dBFS at the peak of the wave
const edge = 0.0005; // seconds
// How far beyond the audio's clock, at its highest, a run of notes is placed. Every note was
// exact from 10 ms up, in chromium and Firefox alike, on two cores loaded twice over (and 5 ms
// lost a part of a millisecond now and then): twice that, and a note sounds 20 ms after its key
// beyond what the output itself takes.
const ahead = 0.02; // seconds
// How long a reading of the audio's clock counts towards its highest: long enough to hold a
// reading the page took while idle, short enough to forget one from before the audio stalled.
const readingsKept = 10000; // ms
// A run of notes keeps its distance; after a quiet longer than any silence the game times
// between two sounds (the Weaving's 2000 ms), the distance is drawn afresh, which moves no
// length the game meant.
const realignAfterQuiet = 3000; // ms

export function createSpeaker({ muted: startMuted = false } = {}) {
  let context = null;
  let master = null;
  let muted = startMuted;
  // The oscillator sounding: `{ oscillator, envelope, risen, hertz }`, `risen` when its start's
  // ramp is over, `hertz` its latest pitch.
  let note = null;
  // A silence not yet given to the audio: a note that follows at once carries on instead.
  let pendingSilence = null;
  // A change stamped `ms` is placed at `ms / 1000 + distance` on the audio's timeline.
  let distance = null;
  let lastStamp = -Infinity;
  let lastPlaced = 0;
  // How many changes came later than the distance foresaw, within a run: each lengthened the
  // note before it by as much (the tests tell a page held up by a busy machine from a fault).
  let timesLate = 0;
  // The audio's clock less the page's, in seconds, as read lately: `{ at, lead }`, oldest first.
  const readings = [];

  function masterLevel() {
    return muted ? 0 : level;
  }

  // The earliest time that a change made now can still be rendered at: the audio's clock says
  // what has been rendered up to the block being rendered now.
  function earliest() {
    return context.currentTime + 128 / context.sampleRate;
  }

  // Only a clock that runs: one suspended stands still, and one woken again has fallen behind
  // by as long as it slept, which no reading from before may hide.
  function readClock() {
    if (context.state !== 'running') return;
    const now = performance.now();
    readings.push({ at: now, lead: context.currentTime - now / 1000 });
    while (readings[0].at < now - readingsKept || readings.length > 256) readings.shift();
  }

  // The distance a run of notes is placed at: a reading late by however much the page was held
  // up is lower than the others, never higher.
  function drawDistance() {
    readClock();
    const lead = readings.length > 0 ? Math.max(...readings.map((reading) => reading.lead))
      : context.currentTime - performance.now() / 1000;
    return lead + ahead;
  }

  // Where a change stamped `ms` is heard on the audio's timeline.
  function place(ms) {
    const stamp = Math.max(ms, lastStamp);
    const quiet = note === null && pendingSilence === null;
    const afresh = distance === null || (quiet && stamp - lastStamp >= realignAfterQuiet);
    if (afresh) {
      distance = drawDistance();
    } else {
      readClock();
    }
    lastStamp = stamp;
    const at = notRendered(Math.max(stamp / 1000 + distance, lastPlaced), { counted: !afresh });
    lastPlaced = at;
    return at;
  }

  // A change at `at` that the audio has already rendered past (the page was held up, after it
  // drew the distance or after it placed the change): it and the rest of its run are heard later
  // by as much, so that the run keeps its lengths, and one placed in the past never clicks.
  function notRendered(at, { counted }) {
    const soonest = earliest();
    if (at >= soonest) return at;
    distance += soonest - at;
    lastPlaced = Math.max(lastPlaced, soonest);
    if (counted) timesLate += 1;
    return soonest;
  }

  // A note fades out from `at`, or from the end of its rise should it be shorter than that.
  function fadeOut({ oscillator, envelope, risen }, at) {
    const from = Math.max(at, risen);
    envelope.gain.setValueAtTime(1, from);
    envelope.gain.linearRampToValueAtTime(0, from + edge);
    oscillator.stop(from + edge);
  }

  // The silence is placed when the game makes it, but reaches the audio only when the game gives
  // the page back, which a busy machine can make later than its moment.
  function giveSilence() {
    if (pendingSilence === null) return;
    if (note !== null) fadeOut(note, notRendered(pendingSilence, { counted: true }));
    note = null;
    pendingSilence = null;
  }

  function startNote(hertz, at) {
    const oscillator = context.createOscillator();
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    const envelope = context.createGain();
    envelope.gain.setValueAtTime(0, at);
    envelope.gain.linearRampToValueAtTime(1, at + edge);
    oscillator.connect(envelope).connect(master);
    oscillator.onended = () => envelope.disconnect();
    oscillator.start(at);
    note = { oscillator, envelope, risen: at + edge, hertz };
  }

  // Sets the master level from where a change made now is heard, over one edge. Only events
  // placed at fixed times: a gliding target would be left half way, for Chromium computes it
  // only while sound flows, and the next note would start from there.
  function setMasterLevel() {
    const gain = master.gain;
    const at = distance === null ? earliest()
      : Math.max(earliest(), performance.now() / 1000 + distance);
    gain.cancelScheduledValues(0);
    gain.setValueAtTime(muted ? level : 0, at);
    gain.linearRampToValueAtTime(masterLevel(), at + edge);
  }

  return {
    // Browsers let a page make sound only after a gesture: the player's first key makes the
    // audio context, and every key wakes it should the browser have suspended it.
    unlock() {
      if (context === null) {
        context = new AudioContext();
        master = context.createGain();
        master.gain.value = masterLevel();
        master.connect(context.destination);
        context.onstatechange = () => {
          readings.length = 0;
        };
      }
      if (context.state === 'suspended') context.resume();
      readClock();
    },

    // The page calls this whenever the game waits: the more often the speaker reads the audio's
    // clock, the likelier one reading came while the page was not busy.
    follow() {
      if (context !== null) readClock();
    },

    sound(hertz, atMs) {
      if (context === null) return;
      const at = place(atMs);
      if (pendingSilence !== null && at > pendingSilence) giveSilence();
      // A tone right after a silence (the same moment of the game) carries the note on.
      pendingSilence = null;
      if (note === null) {
        startNote(hertz, at);
        return;
      }
      if (hertz === note.hertz) return;
      note.oscillator.frequency.setValueAtTime(hertz, at);
      note.hertz = hertz;
    },

    silence(atMs) {
      if (context === null || note === null || pendingSilence !== null) return;
      pendingSilence = place(atMs);
      // Given to the audio as soon as the game gives the page back; a tone the game sounds
      // before then, at the same moment, takes its place.
      queueMicrotask(giveSilence);
    },

    get muted() {
      return muted;
    },

    get timesLate() {
      return timesLate;
    },

    set muted(value) {
      if (value === muted) return;
      muted = value;
      if (master !== null) setMasterLevel();
    },
  };
}
