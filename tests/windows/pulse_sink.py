"""A PulseAudio server of a test's own, with a null sink whose monitor is recorded with parec,
and what is measured in the recording: what the Wine runs of the Windows edition are heard
through (ends_on_pulse.py, speaker_on_pulse.py)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000


def skip(reason):
    """Skips the test (CTest's SKIP_RETURN_CODE 77), saying why."""
    print(f"skipped: {reason}", file=sys.stderr)
    sys.exit(77)


def sounding_extents(samples, threshold=300, longest_gap=RATE // 500):
    """(first, last) sample of every stretch louder than `threshold`, gaps under 2 ms bridged.
    300 is louder than anything but a note, and a note's fade falls through it within its last
    few samples."""
    extents = []
    for i, value in enumerate(samples):
        if abs(value) < threshold:
            continue
        if extents and i - extents[-1][1] <= longest_gap:
            extents[-1][1] = i
        else:
            extents.append([i, i])
    return extents


class Pulse:
    """The server, on a folder of its own; skips the test when it cannot be started. `env` is
    the environment that plays through it."""

    def __init__(self, prefix="ostavel-pulse-"):
        for program in ("pulseaudio", "parec", "pactl"):
            if shutil.which(program) is None:
                skip(f"{program} is not installed")
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.home, HOME=self.home,
                        PULSE_SERVER=f"unix:{self.home}/pulse/native")
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--load=module-native-protocol-unix",
             f"--load=module-null-sink sink_name=ostavel rate={RATE} channels=1 format=s16le"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        self.close()
        skip("the PulseAudio server did not start")

    def record(self, play):
        """What the sink played while `play()` ran, as samples."""
        path = os.path.join(self.home, "recording.raw")
        with open(path, "wb") as out:
            recorder = subprocess.Popen(
                ["parec", "--device=ostavel.monitor", "--raw", "--format=s16le",
                 f"--rate={RATE}", "--channels=1", "--latency-msec=10"], env=self.env,
                stdout=out)
            try:
                # parec takes a moment to begin; the play starts once it records.
                for _ in range(100):
                    if os.path.getsize(path) > 0:
                        break
                    time.sleep(0.05)
                play()
                time.sleep(0.3)
            finally:
                recorder.send_signal(signal.SIGINT)
                try:
                    recorder.wait(10)
                except subprocess.TimeoutExpired:
                    recorder.kill()
                    recorder.wait()
        data = open(path, "rb").read()
        return [int.from_bytes(data[i:i + 2], "little", signed=True)
                for i in range(0, len(data) - 1, 2)]

    def close(self):
        self.server.terminate()
        self.server.wait(10)
        shutil.rmtree(self.home, ignore_errors=True)
