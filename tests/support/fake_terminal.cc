// SPDX-License-Identifier: MIT
#include "support/fake_terminal.h"

namespace telvaro::testing {

// Serves scripted input and logs the prompt calls. on_wait runs before the input is checked, so a
// callback can queue keys or bytes for that same wait.
std::string FakeTerminal::TakeWaitingBytes() {
  if (key_chunks.empty()) return {};
  std::string chunk = key_chunks.front();
  key_chunks.pop_front();
  return chunk;
}

bool FakeTerminal::WaitForInput(int) {
  ++waits;
  if (on_wait) on_wait();
  return !key_chunks.empty();
}

void FakeTerminal::DiscardTypedKeys() {
  ++discards;
  prompt_calls.push_back("DiscardTypedKeys");
}

void FakeTerminal::WaitForKeyPress() {
  ++key_presses_awaited;
  output_at_key_press = output;
  prompt_calls.push_back("WaitForKeyPress");
}

int FakeTerminal::ReadByte() {
  if (on_wait) on_wait();
  if (read_at_ >= redirected_input.size()) return kEndOfInput;
  // The cast keeps bytes from 0x80 up positive: 0xFF reads as 255.
  return static_cast<unsigned char>(redirected_input[read_at_++]);
}

}  // namespace telvaro::testing
