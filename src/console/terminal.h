// SPDX-License-Identifier: MIT
// The console as the operating system offers it: standard output, the
// display, standard input. Every terminal decision sits behind this
// interface so that tests can stand in for it.
#pragma once

#include <string>
#include <string_view>

namespace telvaro {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Decided once, when the run starts.
  virtual bool InputIsTerminal() const = 0;
  virtual bool OutputIsTerminal() const = 0;
  // Whether the console was made for this program alone and goes away with
  // it, as the window that Windows opens for a program started from
  // Explorer (an image dropped onto it): no shell shares it.
  virtual bool OwnsConsoleAlone() const = 0;

  // Writes to standard output at once; a failed write is ignored.
  virtual void Write(std::string_view bytes) = 0;
  // Clears the display and homes the cursor; never writes into a
  // redirected standard output.
  virtual void ClearDisplay() = 0;
  // The display's width in columns, asked each time; 80 without a display.
  virtual int Width() = 0;

  // How the keyboard's bytes stand for keys: as a terminal sends them
  // (escape sequences for the keys without a character), or as PC key
  // texts, where NUL and a scan code are one key.
  enum class KeyBytes { kTerminalSequences, kPcKeyTexts };
  virtual KeyBytes KeyEncoding() const { return KeyBytes::kTerminalSequences; }

  // Keyboard (standard input is the terminal): every byte waiting now,
  // without waiting; the empty text when none is.
  virtual std::string TakeWaitingBytes() = 0;
  // Sleeps until input waits, a signal arrives or timeout_ms passes
  // (-1: no timeout). True when input is waiting.
  virtual bool WaitForInput(int timeout_ms) = 0;

  // Redirected standard input: the next byte (0 to 255), waiting for it;
  // kEndOfInput when the input has ended, kInterrupted after a signal.
  static constexpr int kEndOfInput = -1;
  static constexpr int kInterrupted = -2;
  virtual int ReadByte() = 0;

  // For the key prompt that ends a break or a fatal error at the console.
  virtual void DiscardTypedKeys() = 0;
  virtual void PauseBriefly() = 0;
  virtual void WaitForKeyPress() = 0;
};

}  // namespace telvaro
