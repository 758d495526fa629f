// SPDX-License-Identifier: MIT
#include "console/media_menu.h"

#include <string>

#include "core/break_flag.h"

namespace telvaro {

// Prints the menu once, then polls for a key, checking for a break before each read, until
// MediaType holds 1 to 4.
void ChooseMediaType(RunState& state, Console& console) {
  console.WriteLine("Please select the type of image file used:");
  console.WriteLine("1)1.2MB Floppy");
  console.WriteLine("2)1.44MB Floppy");
  console.WriteLine("3)2.88MB Floppy");
  console.WriteLine("4)Hard Disk <650MB ");
  state.MediaType = 0;
  while (state.MediaType < 1 || state.MediaType > 4) {
    std::string key;
    while (key.empty()) {
      CheckBreak();
      key = console.ReadKey();
      if (key.empty()) console.WaitForKey();
    }
    // '3' is 51, so MediaType becomes 3; a leading NUL gives -48 and the loop asks again.
    state.MediaType = static_cast<float>(static_cast<unsigned char>(key[0]) - 48);
  }
  console.WriteLine("");
}

}  // namespace telvaro
