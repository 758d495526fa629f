// SPDX-License-Identifier: MIT
// Little-endian numbers of 16 and 32 bits, as ISO 9660, FAT, PE and the MBR
// store them: read and written byte by byte, so that neither the host's byte
// order nor the bytes' alignment matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace telvaro {

// The 16-bit number that bytes[0] (low) and bytes[1] (high) hold.
constexpr std::uint16_t ReadLittle16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// The 32-bit number that bytes[0] (lowest) to bytes[3] (highest) hold.
constexpr std::uint32_t ReadLittle32(std::span<const std::uint8_t, 4> bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The number at `offset` of a longer span; the two or four bytes from
// `offset` on must lie inside it.
constexpr std::uint16_t ReadLittle16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ReadLittle16(bytes.subspan(offset).first<2>());
}
constexpr std::uint32_t ReadLittle32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ReadLittle32(bytes.subspan(offset).first<4>());
}

// Stores value in bytes[0] (low) and bytes[1] (high).
constexpr void WriteLittle16(std::span<std::uint8_t, 2> bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Stores value in bytes[0] (lowest) to bytes[3] (highest).
constexpr void WriteLittle32(std::span<std::uint8_t, 4> bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace telvaro
