// run_length.cpp — shortest run-length block by dynamic programming over the track.
#include "tool/maker/run_length.h"

#include <algorithm>

namespace {

constexpr size_t kMaxRepeat = 32768;   // count -32768
constexpr size_t kMaxLiteral = 32767;  // count 32767

void PutCount(std::vector<uint8_t>& out, int count) {
    out.push_back(static_cast<uint8_t>(count & 0xFF));
    out.push_back(static_cast<uint8_t>((count >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> EncodeRunLength(const uint8_t* track, size_t n) {
    // closed[i]: fewest bytes for the first i bytes with the last run complete.
    // open[i]: the same with the last run a literal run that may still grow.
    const size_t kNone = SIZE_MAX / 4;
    std::vector<size_t> closed(n + 1, kNone), open(n + 1, kNone);
    std::vector<size_t> openStart(n + 1, 0), closedFrom(n + 1, 0);
    std::vector<uint8_t> closedByRepeat(n + 1, 0);
    closed[0] = 0;
    size_t runStart = 0;  // start of the run of equal bytes that ends at i - 1
    for (size_t i = 1; i <= n; ++i) {
        // A literal run either goes on (one byte more) or starts here (two bytes of count).
        size_t extend = kNone;
        if (open[i - 1] != kNone && i - openStart[i - 1] <= kMaxLiteral) extend = open[i - 1] + 1;
        size_t fresh = closed[i - 1] + 3;
        if (extend <= fresh) {
            open[i] = extend;
            openStart[i] = openStart[i - 1];
        } else {
            open[i] = fresh;
            openStart[i] = i - 1;
        }
        // A repeat run covers the equal bytes from as far back as it may reach: the fewest
        // bytes for a shorter prefix are never more than for a longer one.
        if (i >= 2 && track[i - 1] != track[i - 2]) runStart = i - 1;
        size_t from = std::max(runStart, i > kMaxRepeat ? i - kMaxRepeat : 0);
        closed[i] = open[i];
        closedFrom[i] = openStart[i];
        closedByRepeat[i] = 0;
        if (closed[from] + 3 < closed[i]) {
            closed[i] = closed[from] + 3;
            closedFrom[i] = from;
            closedByRepeat[i] = 1;
        }
    }
    // Walk back through the choices, then write the runs front to back.
    struct Run { size_t from, to; bool repeat; };
    std::vector<Run> runs;
    for (size_t i = n; i > 0;) {
        size_t from = closedFrom[i];
        runs.push_back({from, i, closedByRepeat[i] != 0});
        i = from;
    }
    std::vector<uint8_t> out;
    out.reserve(closed[n]);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        size_t length = it->to - it->from;
        if (it->repeat) {
            PutCount(out, -static_cast<int>(length));
            out.push_back(track[it->from]);
        } else {
            PutCount(out, static_cast<int>(length));
            out.insert(out.end(), track + it->from, track + it->to);
        }
    }
    return out;
}
