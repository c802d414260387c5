#pragma once

// The standard descriptors, kept for the game's own use. The sound libraries the speaker loads
// open files, and write their complaints to standard error (and some to standard output) from
// threads of their own; none of that may land on the game's screen, and none of their files may
// take the place of the keyboard or the screen.

namespace ostavel::devices {

// Where the game writes, its screen and its notices, for as long as this lives. Made once, at
// the start, before any other thread runs or any library opens a file:
// - any of descriptors 0, 1 and 2 found closed is opened on /dev/null for reading, so that no
//   file opened later takes its number: a closed input reads as an empty one, and a closed
//   output still cannot be written;
// - the screen and the notices go to descriptors of the game's own (one for both when standard
//   output and standard error are the same file), and standard output and standard error are
//   pointed at /dev/null for the rest of the run, so that whatever a library writes there is
//   dropped. The sanitizers' reports go to the game's own notices.
// - a terminal's screen (or a pipe's, where the system can open it again) is a description of
//   the game's own that does not block: a write the screen does not take returns, so the game
//   can watch its keyboard meanwhile, while the description the game was given stays as the
//   shell that shares it set it.
// With too few descriptors left for its own, the game keeps writing where it always did. Its
// destructor points standard output and standard error at the game's screen and notices again
// and lets go of the game's own descriptors, so that what runs after (the sanitizers' checks at
// the exit) has them.
class StandardStreams {
public:
    StandardStreams();
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    int screen() const { return screen_; }
    int notices() const { return notices_; }

private:
    int screen_ = 1;
    int notices_ = 2;
};

} // namespace ostavel::devices
