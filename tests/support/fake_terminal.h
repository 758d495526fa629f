// SPDX-License-Identifier: MIT
// A console for tests: records every byte written, serves scripted input
// (keys at a terminal, or the bytes of a redirected standard input).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace telvaro::testing {

class FakeTerminal final : public Terminal {
 public:
  // Redirected standard input and output by default.
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  bool owns_console_alone = false;  // a shell shares the console by default
  int width = 80;
  KeyBytes key_encoding = KeyBytes::kTerminalSequences;

  std::string output;               // what reached standard output
  std::vector<std::string> writes;  // the bytes of each Write, in order
  int clears = 0;                   // ClearDisplay calls
  std::string redirected_input;     // standard input's bytes when it is redirected
  // At a terminal: each TakeWaitingBytes serves the next chunk (as if typed
  // at once); WaitForInput returns false when none is left.
  std::deque<std::string> key_chunks;
  int waits = 0;                    // WaitForInput calls
  int key_presses_awaited = 0;      // WaitForKeyPress calls
  std::string output_at_key_press;  // what had reached standard output at the last WaitForKeyPress
  int discards = 0;
  // The names of the DiscardTypedKeys, PauseBriefly and WaitForKeyPress
  // calls, in their order.
  std::vector<std::string> prompt_calls;
  // Called at each WaitForInput / ReadByte, e.g. to note a break.
  std::function<void()> on_wait;

  bool InputIsTerminal() const override { return input_is_terminal; }
  bool OutputIsTerminal() const override { return output_is_terminal; }
  bool OwnsConsoleAlone() const override { return owns_console_alone; }
  KeyBytes KeyEncoding() const override { return key_encoding; }
  void Write(std::string_view bytes) override {
    output.append(bytes);
    writes.emplace_back(bytes);
  }
  void ClearDisplay() override { ++clears; }
  int Width() override { return width; }
  std::string TakeWaitingBytes() override;
  bool WaitForInput(int timeout_ms) override;
  int ReadByte() override;
  void DiscardTypedKeys() override;
  void PauseBriefly() override { prompt_calls.push_back("PauseBriefly"); }
  void WaitForKeyPress() override;

 private:
  std::size_t read_at_ = 0;
};

}  // namespace telvaro::testing
