// SPDX-License-Identifier: MIT
// The media-type menu: the one question the program asks.
#pragma once

#include "console/console.h"
#include "core/run_state.h"

namespace telvaro {

// Shows the menu and reads keys until 1, 2, 3 or 4 sets MediaType; every
// other key is ignored without a word. Writes an empty line at the end.
void ChooseMediaType(RunState& state, Console& console);

}  // namespace telvaro
