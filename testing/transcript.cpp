/*
 * Runs game code on simulated devices and cuts the resulting journal into pieces to compare. The
 * constructor queues the keys, so they are waiting before run() lets the body ask for them; the
 * journal is read from the simulation afterwards. The free functions need no Transcript and work
 * on plain lists of lines.
 */
#include "testing/transcript.h"

#include <algorithm>

namespace ostavel::testing {

Transcript::Transcript(std::string_view keys, int start_row)
    : sim(start_row), session(sim.devices()) {
    sim.keyboard.type(keys);
}

std::optional<int> Transcript::run(const std::function<void()>& body) {
    try {
        body();
    } catch (const devices::ProgramEnd& end) {
        return end.status();
    }
    return std::nullopt;
}

std::vector<std::string> Transcript::journal_from(std::string_view first) const {
    const auto all = journal();
    const auto start = std::find(all.begin(), all.end(), first);
    if (start == all.end())
        return all;
    return {start, all.end()};
}

std::vector<std::string> Transcript::sounds() const {
    std::vector<std::string> only;
    for (const auto& entry : journal()) {
        if (entry.starts_with("[tone") || entry.starts_with("[quiet") ||
            entry.starts_with("[pause"))
            only.push_back(entry);
    }
    return only;
}

std::vector<std::string> lines(std::string_view block) {
    std::vector<std::string> out;
    while (!block.empty()) {
        const auto end = block.find('\n');
        out.emplace_back(block.substr(0, end));
        // The last piece has no line end to skip: npos + 1 would wrap to 0, remove nothing and
        // loop for ever.
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
    return out;
}

Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Lines from_last(const Lines& entries, const std::string& line) {
    const auto found = std::find(entries.rbegin(), entries.rend(), line);
    if (found == entries.rend())
        return entries;
    // base() points one past the match, hence the step back: for a, b, a, c and line a it stands
    // at index 3, and the result is a, c.
    return {std::prev(found.base()), entries.end()};
}

Lines last(const Lines& entries, std::size_t count) {
    if (entries.size() < count)
        return entries;
    return {entries.end() - static_cast<std::ptrdiff_t>(count), entries.end()};
}

} // namespace ostavel::testing
