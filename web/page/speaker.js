// The PC speaker in Web Audio: one square-wave oscillator for as long as a tone sounds. The
// browser's square oscillator is band-limited, so high notes do not alias; a ramp of half a
// millisecond at each start and stop keeps them from clicking.

const level = 0.18; // about -15 dBFS at the peak of the wave
const edge = 0.0005; // seconds

export function createSpeaker({ muted: startMuted = false } = {}) {
  let context = null;
  let master = null;
  let note = null;
  let muted = startMuted;

  function masterLevel() {
    return muted ? 0 : level;
  }

  // Sets the master level from now on, over one edge. Only events placed at fixed times: a
  // gliding target would be left half way, for Chromium computes it only while sound flows,
  // and the next note would start from there.
  function setMasterLevel() {
    const gain = master.gain;
    const now = context.currentTime;
    gain.cancelScheduledValues(0);
    gain.setValueAtTime(muted ? level : 0, now);
    gain.linearRampToValueAtTime(masterLevel(), now + edge);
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
      }
      if (context.state === 'suspended') context.resume();
    },

    sound(hertz) {
      if (context === null) return;
      const now = context.currentTime;
      if (note !== null) {
        note.oscillator.frequency.setValueAtTime(hertz, now);
        return;
      }
      const oscillator = context.createOscillator();
      oscillator.type = 'square';
      oscillator.frequency.value = hertz;
      const envelope = context.createGain();
      envelope.gain.setValueAtTime(0, now);
      envelope.gain.linearRampToValueAtTime(1, now + edge);
      oscillator.connect(envelope).connect(master);
      oscillator.onended = () => envelope.disconnect();
      oscillator.start(now);
      note = { oscillator, envelope };
    },

    silence() {
      if (note === null) return;
      const now = context.currentTime;
      note.envelope.gain.cancelScheduledValues(now);
      note.envelope.gain.setValueAtTime(1, now);
      note.envelope.gain.linearRampToValueAtTime(0, now + edge);
      note.oscillator.stop(now + edge);
      note = null;
    },

    get muted() {
      return muted;
    },

    set muted(value) {
      if (value === muted) return;
      muted = value;
      if (master !== null) setMasterLevel();
    },
  };
}
