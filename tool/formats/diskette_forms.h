// diskette_forms.h — the forms a diskette file can take, by name and by file suffix, with what
// each keeps of the diskette: the one table the commands and `info` consult.
#pragma once

#include <string>

enum class DisketteForm { Raw, ImageDisk, Hfe };

struct DisketteFormInfo {
    DisketteForm form;
    const char* name;   // as --format takes it, and the file suffix after the dot
    const char* title;  // for people
    const char* keeps;  // what of the diskette the file keeps
};
extern const DisketteFormInfo kDisketteForms[3];

// The form named (img, imd, hfe, without regard to case), or null.
const DisketteFormInfo* DisketteFormNamed(const std::string& name);
// The form a file's suffix names (compared without case), or null when it names none.
const DisketteFormInfo* DisketteFormOfPath(const std::string& path);
