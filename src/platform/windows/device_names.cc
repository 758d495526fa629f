// SPDX-License-Identifier: MIT
#include "platform/windows/device_names.h"

#include <array>
#include <string>

#include "core/ascii.h"

namespace telvaro {

// Strips folder, drive prefix, extension and trailing spaces, in that order, then compares what
// remains in upper case.
bool IsWindowsDeviceName(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);  // "C:NUL"
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);  // "NUL .ISO"
  std::string upper = AsciiUpper(name);
  static constexpr std::array<std::string_view, 4> kDevices{"CON", "NUL", "PRN", "AUX"};
  for (std::string_view device : kDevices)
    if (upper == device) return true;
  // The length test comes first and keeps upper[3] in range: "lpt1.txt" matches as "LPT1", while
  // "COM0" and "COM10" do not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace telvaro
