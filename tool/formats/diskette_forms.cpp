// diskette_forms.cpp — the diskette file forms, their names and suffixes.
#include "tool/formats/diskette_forms.h"

#include <strings.h>

// The three forms, in the order DisketteFormNamed tries them; each name is at once the --format
// word and the file suffix, so a name added here is matched in both places.
const DisketteFormInfo kDisketteForms[3] = {
    {DisketteForm::Raw, "img", "raw image", "the data only, sectors in ascending order"},
    {DisketteForm::ImageDisk, "imd", "ImageDisk", "the data, sector numbering and physical order"},
    {DisketteForm::Hfe, "hfe", "HFE (HxC floppy emulator)",
     "the whole track as a controller formats and writes it: marks, gaps, CRCs, order"},
};

const DisketteFormInfo* DisketteFormNamed(const std::string& name) {
    for (const DisketteFormInfo& f : kDisketteForms)
        if (strcasecmp(name.c_str(), f.name) == 0) return &f;
    return nullptr;
}

const DisketteFormInfo* DisketteFormOfPath(const std::string& path) {
    // The suffix counts only when the last dot falls after the last slash: "dir.v2/disk" gives
    // null, "a/DISK.IMD" gives "IMD" and so ImageDisk, and "disk." gives an empty suffix that no
    // form matches.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    return DisketteFormNamed(path.substr(dot + 1));
}
