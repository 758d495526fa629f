// SPDX-License-Identifier: MIT
#include "platform/windows/terminal_windows.h"

#include "core/break_flag.h"
#include "platform/windows/console_text.h"
#include "platform/windows/key_translation.h"

namespace telvaro {

namespace {

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console that lists this process alone was opened for it (Explorer
// starting it, an image dropped onto it) and closes when it exits; cmd.exe
// or PowerShell list themselves beside it. No console at all lists none.
bool IsOnlyProcessOfConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// Console input without the line editor, echo, processed Ctrl-C, mouse,
// window and virtual-terminal input: each key arrives as one key event.
constexpr DWORD kCookedInput = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                               ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

// Output that moves the cursor on CR and LF itself and wraps at the
// window's edge, as a text-mode display does.
constexpr DWORD kDisplayOutput = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

}  // namespace

WindowsTerminal::WindowsTerminal() : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  input_is_terminal_ = IsConsole(input_, saved_input_mode_);
  output_is_terminal_ = IsConsole(output_, saved_output_mode_);
  owns_console_alone_ = IsOnlyProcessOfConsole();
  if (output_is_terminal_) {
    display_ = output_;
    SetConsoleMode(output_, saved_output_mode_ | kDisplayOutput);
  } else {
    display_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    display_owned_ = display_ != INVALID_HANDLE_VALUE;
  }
  if (input_is_terminal_) SetConsoleMode(input_, saved_input_mode_ & ~kCookedInput);
}

WindowsTerminal::~WindowsTerminal() {
  if (input_is_terminal_) SetConsoleMode(input_, saved_input_mode_);
  if (output_is_terminal_) SetConsoleMode(output_, saved_output_mode_);
  if (display_owned_) CloseHandle(display_);
}

void WindowsTerminal::Write(std::string_view bytes) {
  // Console output failures are ignored.
  if (output_is_terminal_) {
    std::wstring text = ConsoleTextOf(bytes);
    std::wstring_view rest = text;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(output_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0)
        return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void WindowsTerminal::ClearDisplay() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (display_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(display_, &screen)) return;
  DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y), done = 0;
  COORD home{0, 0};
  FillConsoleOutputCharacterW(display_, L' ', cells, home, &done);
  FillConsoleOutputAttribute(display_, screen.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(display_, home);
}

int WindowsTerminal::Width() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (display_ != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(display_, &screen)) {
    int width = screen.srWindow.Right - screen.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

std::string WindowsTerminal::TakeWaitingBytes() {
  std::string keys;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(input_, records, std::min<DWORD>(waiting, 64), &read) || read == 0) break;
    for (DWORD i = 0; i < read; ++i) keys += KeyTextOf(records[i]);
  }
  return keys;
}

bool WindowsTerminal::WaitForInput(int timeout_ms) {
  // A break wakes this wait: the control handler puts an event into the
  // console's input (WakeConsoleWait), also when it comes before the wait.
  if (NotedBreak() != BreakKind::kNone) return false;
  DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  return WaitForSingleObject(input_, limit) == WAIT_OBJECT_0;
}

int WindowsTerminal::ReadByte() {
  if (NotedBreak() != BreakKind::kNone) return kInterrupted;
  unsigned char byte = 0;
  DWORD read = 0;
  if (ReadFile(input_, &byte, 1, &read, nullptr) && read == 1) return byte;
  if (GetLastError() == ERROR_OPERATION_ABORTED) return kInterrupted;
  return kEndOfInput;  // the end of the file or of the pipe, or no input at all
}

void WindowsTerminal::DiscardTypedKeys() {
  if (input_is_terminal_) FlushConsoleInputBuffer(input_);
}

void WindowsTerminal::PauseBriefly() { Sleep(250); }

void WindowsTerminal::WaitForKeyPress() {
  if (!input_is_terminal_) return;
  // A request to end ends this wait too; the break key does not. Key
  // releases and other events are no key.
  while (NotedBreak() != BreakKind::kEnd) {
    if (WaitForSingleObject(input_, INFINITE) != WAIT_OBJECT_0) break;
    if (!TakeWaitingBytes().empty()) break;
  }
}

void WakeConsoleWait() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Redirected input: the read that waits for a byte of a pipe returns,
  // aborted.
  CancelIoEx(input, nullptr);
  INPUT_RECORD wake{};
  wake.EventType = FOCUS_EVENT;
  wake.Event.FocusEvent.bSetFocus = TRUE;
  DWORD written = 0;
  WriteConsoleInputW(input, &wake, 1, &written);
}

}  // namespace telvaro
