// diskette_file.cpp — what every diskette file format asks of the virtual diskette before it
// is saved: tracks within the drives' reach, one sector size per track.
#include "tool/formats/diskette_file.h"

bool Reachable(sim::Diskette& d, int cylinders, int heads, std::string& why) {
    if (cylinders < 1 || cylinders > 84 || heads < 1 || heads > 2) {
        why = "geometry of " + std::to_string(cylinders) + " cylinders and " +
              std::to_string(heads) + " heads cannot be saved";
        return false;
    }
    d.At(cylinders - 1, 1);  // every track in reach exists from here on
    return true;
}

bool UniformSize(const sim::Track& t, int c, int h, std::string& why) {
    for (const sim::Sector& s : t.sectors)
        if (s.n != t.sectors[0].n) {
            why = "cylinder " + std::to_string(c) + " head " + std::to_string(h) +
                  " mixes sector sizes";
            return false;
        }
    return true;
}

std::string TrackName(int c, int h) {
    return "cylinder " + std::to_string(c) + " head " + std::to_string(h);
}
