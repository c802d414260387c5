#!/usr/bin/env python3
"""What the waveOut speaker plays under Wine, recorded from a PulseAudio null sink of its own:

    speaker_on_pulse.py PLAY_TONES_EXE WINE_COMMAND...

A tune of two notes with a rest between them is played; each note must be heard at the pitch the
timer makes of it and last its length, and so must the rest. Exit status 77 skips (no PulseAudio
or no Wine sound driver here); the figures measured are printed either way.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000
TIMER_HERTZ = 1193181
# (hertz, milliseconds): 0 is a rest.
TUNE = [(440, 300), (0, 100), (880, 200)]
# Each wake-up of the player and each buffer of the device may be a little late; the stream makes
# up for it, and what is left must stay under this.
LENGTH_TOLERANCE_MS = 8.0
PITCH_TOLERANCE = 0.002


def timer_pitch(hertz):
    return TIMER_HERTZ / (TIMER_HERTZ // hertz)


def skip(reason):
    print(f"skipped: {reason}", file=sys.stderr)
    sys.exit(77)


def sounding_extents(samples, threshold=300, longest_gap=RATE // 500):
    """(first, last) sample of every stretch louder than `threshold`, gaps under 2 ms bridged."""
    extents = []
    for i, value in enumerate(samples):
        if abs(value) < threshold:
            continue
        if extents and i - extents[-1][1] <= longest_gap:
            extents[-1][1] = i
        else:
            extents.append([i, i])
    return extents


def measured_hertz(samples):
    crossings = [i - samples[i - 1] / (samples[i] - samples[i - 1])
                 for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def main():
    exe, wine = sys.argv[1], sys.argv[2:]
    for program in ("pulseaudio", "parec", "pactl"):
        if shutil.which(program) is None:
            skip(f"{program} is not installed")
    home = tempfile.mkdtemp(prefix="ostavel-pulse-")
    env = dict(os.environ, XDG_RUNTIME_DIR=home, HOME=home,
               PULSE_SERVER=f"unix:{home}/pulse/native")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
         "--load=module-native-protocol-unix",
         f"--load=module-null-sink sink_name=ostavel rate={RATE} channels=1 format=s16le"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    recorder = None
    try:
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        else:
            skip("the PulseAudio server did not start")
        recording = os.path.join(home, "recording.raw")
        with open(recording, "wb") as out:
            recorder = subprocess.Popen(
                ["parec", "--device=ostavel.monitor", "--raw", "--format=s16le",
                 f"--rate={RATE}", "--channels=1", "--latency-msec=10"], env=env, stdout=out)
            # parec takes a moment to begin; the tune is played once it records.
            for _ in range(100):
                if os.path.getsize(recording) > 0:
                    break
                time.sleep(0.05)
            tones = [f"{hertz}:{ms}" for hertz, ms in TUNE] + ["0:0"]
            started = time.monotonic()
            played = subprocess.run(wine + [exe] + tones, env=env)
            print(f"played in {time.monotonic() - started:.2f} s, recorded "
                  f"{os.path.getsize(recording)} bytes so far")
            if played.returncode == 77:
                skip("Wine opens no waveOut device on PulseAudio here")
            if played.returncode != 0:
                print(f"FAIL: the player ended with {played.returncode}", file=sys.stderr)
                return 1
            time.sleep(0.3)
            recorder.send_signal(signal.SIGINT)
            recorder.wait(10)
        data = open(recording, "rb").read()
    finally:
        if recorder and recorder.poll() is None:
            recorder.kill()
        server.terminate()
        server.wait(10)
        shutil.rmtree(home, ignore_errors=True)

    samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
               for i in range(0, len(data) - 1, 2)]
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
