// SPDX-License-Identifier: MIT
// prepare-iso's messages put together with << from texts and whole
// numbers, as a stream would take them, and written through a TextStream
// a line at a time: each line in one write, so that standard output and
// standard error on one terminal or file keep their lines whole and in
// order.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "prepare/text_stream.h"

namespace telvaro::prepare {

class LineWriter {
 public:
  explicit LineWriter(TextStream& stream) : stream_(stream) {}
  ~LineWriter() { Flush(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  LineWriter& operator<<(std::string_view text);
  LineWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) LineWriter& operator<<(Number number) {
    return *this << std::string_view(std::to_string(number));
  }

  // Writes what is put together and not written yet: a line without its end.
  void Flush();
  TextStream& stream() { return stream_; }

 private:
  TextStream& stream_;
  std::string pending_;  // the text behind the last line end written
};

}  // namespace telvaro::prepare
