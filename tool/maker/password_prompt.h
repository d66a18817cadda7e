// password_prompt.h — the password asked for on the terminal, twice and without echo.
#pragma once

#include <string>

#include "tool/maker/password.h"

// Asks on the controlling terminal (/dev/tty) for the password and then for it again, with the
// echo off; the terminal is put back as it was, also when the tool is interrupted. False with a
// reason when there is no terminal, the two differ, or the password cannot be used.
bool AskPassword(Password& password, std::string& why);
