#!/usr/bin/env python3
"""The ways ostavel.exe ends under Wine, heard through a PulseAudio null sink of its own:

    ends_on_pulse.py [--runs N] OSTAVEL_EXE WINE_COMMAND...

Each end is played on a pseudo-terminal as a player plays it, while the sink's monitor is
recorded: Close after the error beep (status 0, the beep whole), Ctrl-C at a prompt and a key
after "Press any key..." (status 1, its beep whole), and Ctrl-C typed during that beep (the
status of an interrupted program, the beep faded where the Ctrl-C came). Every end must let its
last note fade out, not stop at full level, and the program must end with its status: never a
crash. With --runs, every end is played that many times and the worst figures are printed.
Exit status 77 skips (no PulseAudio or no Wine sound driver here).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_runs import INTERRUPTED, TITLE_PROMPT, Run, check, ctrl_c_at_the_title  # noqa: E402
from pulse_sink import RATE, Pulse, skip, sounding_extents  # noqa: E402

# The last samples of a note that fades fall well below its level over the fade's half
# millisecond; a note stopped at full level ends at it.
FADED_BELOW = 0.6
# A note the end cuts is shorter than asked. Wine's timers, though, wake the game's pauses late,
# on a busy machine by more than the 5 ms within which a change is stamped with the pause's own
# deadline, and a beep then lasts longer under Wine: up to 20 ms more was seen.
SHORTER_BY_AT_MOST_MS = 8.0
LONGER_BY_AT_MOST_MS = 30.0


def end_level(samples, first, last):
    """The level of the last samples of the note from `first` to `last`, as a share of its own
    level: what a listener hears the note stop at."""
    level = max(abs(v) for v in samples[first:last + 1])
    return max(abs(v) for v in samples[max(last - 3, first):last + 1]) / level


def close_after_the_error_beep(run):
    check(run.wait_for(TITLE_PROMPT, 60), "no title prompt", run)
    run.type("x\r")
    check(run.wait_for("[Invalid character]"), "no error marker", run)
    run.type("3\r")
    check(run.wait_for("Linking out..."), "no closing line", run)
    run.type("k")
    return 0, 250.0


def ctrl_c_at_a_prompt(run):
    ctrl_c_at_the_title(run)
    time.sleep(0.6)
    run.type(" ")
    return 1, None


def ctrl_c_during_a_note(run):
    ctrl_c_at_the_title(run)
    # Into the beep of "Press any key...", which lasts 250 ms.
    time.sleep(0.1)
    run.type("\x03")
    return INTERRUPTED, None


# The window closed and Ctrl-Break take the same end as a Ctrl-C during a note (the console's
# handler calls end_program); Wine on a terminal has no way to make either: a hang-up ends its
# process by SIGHUP before any handler runs.
ENDS = {f.__name__: f for f in (close_after_the_error_beep, ctrl_c_at_a_prompt,
                                ctrl_c_during_a_note)}


def play_end(pulse, command, end):
    """One play of `end`: its status, and what was heard."""
    outcome = {}

    def play():
        run = Run(command, env=pulse.env, sound=True)
        try:
            outcome["status"], outcome["length"] = ENDS[end](run)
            started = time.monotonic()
            outcome["ended"] = run.wait_for_end(15)
            outcome["gone_after"] = time.monotonic() - started
            outcome["screen"] = run.screen().text()
        finally:
            run.stop()

    samples = pulse.record(play)
    return outcome, samples


def judge(end, outcome, samples):
    """The failures of one play, and its figures."""
    failures = []
    expected, length = outcome["status"], outcome["length"]
    if outcome["ended"] is None:
        failures.append("still running 15 s after its end")
    elif outcome["ended"] != expected:
        failures.append(f"ended with {outcome['ended']}, not {expected}")
    extents = sounding_extents(samples)
    if not extents:
        return failures + ["nothing heard"], None
    first, last = extents[-1]
    heard_ms = (last - first + 1) * 1000 / RATE
    level = end_level(samples, first, last)
    if level >= FADED_BELOW:
        failures.append(f"the last note stops at {level:.0%} of its level, not faded")
    if length is not None and not (length - SHORTER_BY_AT_MOST_MS <= heard_ms <=
                                   length + LONGER_BY_AT_MOST_MS):
        failures.append(f"the last note lasted {heard_ms:.1f} ms, not {length:.0f} "
                        f"({len(extents)} stretches of sound heard)")
    return failures, (heard_ms, level, outcome["gone_after"])


def main():
    args = sys.argv[1:]
    runs = 1
    if args[:1] == ["--runs"]:
        runs, args = int(args[1]), args[2:]
    exe, wine = args[0], args[1:]
    if not os.path.exists(exe):
        skip(f"{exe} is not built")
    pulse = Pulse("ostavel-ends-")
    failed = 0
    played_anything = False
    try:
        for end in ENDS:
            worst_level, worst_gone, lengths = 0.0, 0.0, []
            for attempt in range(runs):
                outcome, samples = play_end(pulse, wine + [exe], end)
                # Without Wine's PulseAudio driver the game plays silently, as it should.
                if not played_anything and not sounding_extents(samples):
                    skip("Wine plays nothing through PulseAudio here")
                played_anything = True
                failures, figures = judge(end, outcome, samples)
                if figures:
                    lengths.append(figures[0])
                    worst_level = max(worst_level, figures[1])
                    worst_gone = max(worst_gone, figures[2])
                for failure in failures:
                    print(f"FAIL {end}, run {attempt + 1}: {failure}", file=sys.stderr)
                failed += bool(failures)
            if lengths:
                print(f"{end}: {runs} runs, last note {min(lengths):.1f} to {max(lengths):.1f} ms, "
                      f"its last samples at most {worst_level:.0%} of its level, gone at most "
                      f"{worst_gone * 1000:.0f} ms after the end")
    finally:
        pulse.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
