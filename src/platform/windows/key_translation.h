// SPDX-License-Identifier: MIT
// The key text of a console input record, as a PC keyboard gives it: one
// character for a key with a character code, NUL and the scan code for a
// key without one (F1: 0, 59; cursor up: 0, 72), nothing for the records
// that are no key (key releases, a shift key alone, mouse, focus, menu and
// window size events). A record of a key held down gives its text once for
// each repeat it reports.
#pragma once

#include <windows.h>

#include <string>

namespace telvaro {

std::string KeyTextOf(const INPUT_RECORD& record);

}  // namespace telvaro
