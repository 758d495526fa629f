// SPDX-License-Identifier: MIT
// A list as prepare-iso's messages name it in a sentence.
#pragma once

#include <string>
#include <vector>

namespace telvaro::prepare {

// "a", "a and b", "a, b and c".
inline std::string ListInWords(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace telvaro::prepare
