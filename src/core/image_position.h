// SPDX-License-Identifier: MIT
// The image's byte positions as telvaro counts them, for the image reader,
// the plan of the patch and the run state alike.
#pragma once

#include <cstdint>

namespace telvaro {

// A 1-based byte position in the image: position 1 is the first byte, and
// logical sector n (2048 bytes) occupies n * 2048 + 1 to n * 2048 + 2048.
using ImagePosition = std::int32_t;

}  // namespace telvaro
