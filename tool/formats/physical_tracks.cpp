// physical_tracks.cpp — a diskette described track by track in physical sector order (an
// ImageDisk or HFE file) turned into a source image: geometry, sector numbering, and the
// interleave and skew that lay the sectors out in that order.
#include <algorithm>

#include "diskette/diskette.h"
#include "tool/formats/source_image.h"

namespace {

// The drive a diskette was made for, judged from its geometry.
int GuessDriveType(int cylinders, int density, int trackBytes) {
    if (density == DENSITY_EXTENDED) return DT_2880K;
    if (density == DENSITY_LOW) return cylinders <= 42 ? DT_360K : DT_720K;
    if (cylinders == 77) return DT_8INCH;
    return trackBytes > 15 * 512 ? DT_1440K : DT_1200K;
}

std::string Where(const PhysicalTrack& t) {
    return " at cylinder " + std::to_string(t.cylinder) + ", head " + std::to_string(t.head);
}

}  // namespace

bool SourceFromTracks(const std::vector<PhysicalTrack>& tracks, int density, const std::string& kind,
                      bool strictOrder, SourceImage& out, std::string& why) {
    if (tracks.empty()) {
        why = kind + " file without tracks";
        return false;
    }
    // One geometry for all tracks, every track present once, in order.
    const PhysicalTrack& first = tracks[0];
    int heads = 1;
    int cylinders = 0;
    for (const PhysicalTrack& t : tracks) {
        heads = std::max(heads, t.head + 1);
        cylinders = std::max(cylinders, t.cylinder + 1);
    }
    int sectors = static_cast<int>(first.ids.size());
    if (sectors == 0) {
        why = kind + " track without sectors at cylinder 0";
        return false;
    }
    int lowest = *std::min_element(first.ids.begin(), first.ids.end());
    int sizeCode = first.sizeCode;
    if (static_cast<int>(tracks.size()) != cylinders * heads) {
        why = kind + " file lacks tracks: " + std::to_string(tracks.size()) + " tracks for " +
              std::to_string(cylinders) + " cylinders of " + std::to_string(heads) + " heads";
        return false;
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        const PhysicalTrack& t = tracks[i];
        std::string where = Where(t);
        if (t.cylinder != static_cast<int>(i) / heads || t.head != static_cast<int>(i) % heads) {
            why = kind + " tracks out of order" + where;
            return false;
        }
        if (t.sizeCode != sizeCode) {
            why = kind + " track of another sector size" + where;
            return false;
        }
        // Every number from the lowest of cylinder 0 on, each once, and nothing beyond.
        for (int k = 0; k < sectors; ++k)
            if (!t.sectors.count(lowest + k)) {
                why = kind + " track" + where + " lacks sector " + std::to_string(lowest + k);
                return false;
            }
        if (static_cast<int>(t.ids.size()) != sectors) {
            for (int id : t.ids)
                if (id < lowest || id >= lowest + sectors) {
                    why = kind + " track" + where + " has sector " + std::to_string(id) +
                          " beyond " + std::to_string(lowest) + " to " +
                          std::to_string(lowest + sectors - 1);
                    return false;
                }
            why = kind + " track of another geometry" + where;
            return false;
        }
    }

    out.cylinders = cylinders;
    out.heads = heads;
    out.sectorsPerTrack = sectors;
    out.sectorSizeCode = sizeCode;
    out.firstSector = lowest;
    out.density = density;
    out.driveType = GuessDriveType(cylinders, density, sectors * (128 << sizeCode));
    out.fromImd = true;
    out.data.clear();
    out.data.reserve(static_cast<size_t>(tracks.size()) * sectors * (128 << sizeCode));
    for (const PhysicalTrack& t : tracks)
        for (const auto& s : t.sectors) out.data.insert(out.data.end(), s.second.begin(), s.second.end());

    // Interleave: the first one whose order is the physical order of cylinder 0, head 0,
    // possibly turned round the track.
    auto rotationOf = [&](const std::vector<int>& order, const std::vector<int>& ids) {
        for (int r = 0; r < sectors; ++r) {
            bool same = true;
            for (int k = 0; k < sectors && same; ++k) same = ids[(r + k) % sectors] == order[k];
            if (same) return r;
        }
        return -1;
    };
    // The first sector of a track that stands where no turn of `order` puts it: of the turn
    // that matches the most places, the first place it does not match.
    auto outOfPlace = [&](const std::vector<int>& order, const std::vector<int>& ids) {
        int best = 0, bestMatches = -1;
        for (int r = 0; r < sectors; ++r) {
            int matches = 0;
            for (int k = 0; k < sectors; ++k) matches += ids[(r + k) % sectors] == order[k];
            if (matches > bestMatches) bestMatches = matches, best = r;
        }
        for (int k = 0; k < sectors; ++k)
            if (ids[(best + k) % sectors] != order[k]) return ids[(best + k) % sectors];
        return ids[0];
    };
    out.interleave = 1;
    bool found = false;
    for (int il = 1; il <= sectors && !found; ++il) {
        if (rotationOf(InterleavedOrder(sectors, il, lowest), first.ids) >= 0) {
            out.interleave = il;
            found = true;
        }
    }
    if (!found) {
        if (strictOrder) {
            why = kind + " track" + Where(first) + " has its sectors in an order no interleave gives (sector " +
                  std::to_string(outOfPlace(InterleavedOrder(sectors, 1, lowest), first.ids)) + " out of place)";
            return false;
        }
        out.warnings.push_back("sector order of cylinder 0 matches no interleave; using 1");
    } else {
        // Skew: where the first sector stands on each track, relative to cylinder 0 head 0.
        std::vector<int> order = InterleavedOrder(sectors, out.interleave, lowest);
        int base = rotationOf(order, first.ids);
        std::vector<int> shift;
        bool rotations = true;
        for (const PhysicalTrack& t : tracks) {
            int r = rotationOf(order, t.ids);
            if (r < 0 && strictOrder) {
                why = kind + " track" + Where(t) + " has sector " +
                      std::to_string(outOfPlace(order, t.ids)) +
                      " out of the interleave " + std::to_string(out.interleave) +
                      " order of cylinder 0";
                return false;
            }
            if (r < 0) rotations = false;
            // The first sector stands at physical position r; the carrier puts it at
            // (skew x track) mod sectors.
            shift.push_back(((r - base) % sectors + sectors) % sectors);
        }
        auto fits = [&](int s, bool perTrack) {
            for (size_t i = 0; i < tracks.size(); ++i) {
                int c = tracks[i].cylinder, h = tracks[i].head;
                int t = perTrack ? 2 * c + h : c;
                if (shift[i] != (s * t) % sectors) return false;
            }
            return true;
        };
        out.skew = 0;
        if (!rotations) {
            out.warnings.push_back("sector order differs between tracks; using skew 0");
        } else if (!fits(0, false)) {
            int s = cylinders > 1 ? shift[heads] : 0;
            int sNeg = heads == 2 ? shift[1] : 0;
            if (cylinders > 1 && fits(s, false)) {
                out.skew = s;
            } else if (heads == 2 && fits(sNeg, true)) {
                out.skew = -sNeg;
            } else {
                out.warnings.push_back("track-to-track skew is irregular; using skew 0");
            }
        }
    }
    return true;
}
