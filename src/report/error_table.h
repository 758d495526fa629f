// SPDX-License-Identifier: MIT
// The texts of the error numbers, as the failure report prints them.
#pragma once

#include <string_view>

#include "core/error_numbers.h"

namespace telvaro {

// The text of an error number; "Unprintable error" for a number outside the table.
std::string_view ErrorText(ErrorNumber number);

}  // namespace telvaro
