#pragma once

// The standard descriptors, kept for the game's own use. The sound libraries the speaker loads
// open files, and write their complaints to standard error (and some to standard output) from
// threads of their own; none of that may land on the game's screen, and none of their files may
// take the place of the keyboard or the screen.

namespace ostavel::devices {

// Where the game writes: its screen and its notices.
struct StandardStreams {
    int screen;
    int notices;
};

// Made ready once, at the start, before any other thread runs or any library opens a file:
// - any of descriptors 0, 1 and 2 found closed is opened on /dev/null for reading, so that no
//   file opened later takes its number: a closed input reads as an empty one, and a closed
//   output still cannot be written;
// - standard output and standard error are copied to descriptors of the game's own, which it
//   returns, and then pointed at /dev/null for the rest of the run, so that whatever a library
//   writes there is dropped. The sanitizers' reports go to the game's own standard error.
// With too few descriptors left to copy them, the game keeps writing where it always did.
StandardStreams claim_standard_streams();

} // namespace ostavel::devices
