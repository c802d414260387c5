#!/usr/bin/env python3
"""What the waveOut speaker plays under Wine, recorded from a PulseAudio null sink of its own:

    speaker_on_pulse.py PLAY_TONES_EXE WINE_COMMAND...

A tune of two notes with a rest between them is played; each note must be heard at the pitch the
timer makes of it and last its length, and so must the rest. Exit status 77 skips (no PulseAudio
or no Wine sound driver here); the figures measured are printed either way.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pulse_sink import RATE, Pulse, skip, sounding_extents  # noqa: E402

TIMER_HERTZ = 1193181
# (hertz, milliseconds): 0 is a rest.
TUNE = [(440, 300), (0, 100), (880, 200)]
# Each wake-up of the player and each buffer of the device may be a little late; the stream makes
# up for it, and what is left must stay under this.
LENGTH_TOLERANCE_MS = 8.0
PITCH_TOLERANCE = 0.002


def timer_pitch(hertz):
    return TIMER_HERTZ / (TIMER_HERTZ // hertz)


def measured_hertz(samples):
    crossings = [i - samples[i - 1] / (samples[i] - samples[i - 1])
                 for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def main():
    exe, wine = sys.argv[1], sys.argv[2:]
    pulse = Pulse()
    played = {}

    def play():
        tones = [f"{hertz}:{ms}" for hertz, ms in TUNE] + ["0:0"]
        started = time.monotonic()
        played["status"] = subprocess.run(wine + [exe] + tones, env=pulse.env).returncode
        print(f"played in {time.monotonic() - started:.2f} s")

    try:
        samples = pulse.record(play)
    finally:
        pulse.close()
    if played["status"] == 77:
        skip("Wine opens no waveOut device on PulseAudio here")
    if played["status"] != 0:
        print(f"FAIL: the player ended with {played['status']}", file=sys.stderr)
        return 1

    extents = sounding_extents(samples)
    notes = [(hertz, ms) for hertz, ms in TUNE if hertz > 0]
    print(f"recorded {len(samples) / RATE:.2f} s; notes heard at samples {extents}")
    if len(extents) != len(notes):
        print(f"FAIL: {len(extents)} notes heard, not {len(notes)}", file=sys.stderr)
        return 1
    failures = []
    for (first, last), (hertz, ms) in zip(extents, notes):
        heard_ms = (last - first + 1) * 1000 / RATE
        pitch = measured_hertz(samples[first + 100:last - 100])
        print(f"{hertz} Hz for {ms} ms: heard {pitch:.2f} Hz (timer {timer_pitch(hertz):.2f}) "
              f"for {heard_ms:.1f} ms")
        if abs(heard_ms - ms) > LENGTH_TOLERANCE_MS:
            failures.append(f"the {hertz} Hz note lasted {heard_ms:.1f} ms, not {ms}")
        if abs(pitch - timer_pitch(hertz)) > timer_pitch(hertz) * PITCH_TOLERANCE:
            failures.append(f"the {hertz} Hz note sounded at {pitch:.2f} Hz")
    rest_ms = (extents[1][0] - extents[0][1] - 1) * 1000 / RATE
    print(f"rest of {TUNE[1][1]} ms: heard {rest_ms:.1f} ms")
    if abs(rest_ms - TUNE[1][1]) > LENGTH_TOLERANCE_MS:
        failures.append(f"the rest lasted {rest_ms:.1f} ms, not {TUNE[1][1]}")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
