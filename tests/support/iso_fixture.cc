#include "support/iso_fixture.h"

#include <algorithm>

namespace telvaro::testing {

IsoFixture::IsoFixture(std::int64_t sectors) : bytes_(static_cast<std::size_t>(sectors * kSector), 0) {
  // A primary volume descriptor in sector 16 and the set terminator in 17.
  Put(16 * kSector + 1, std::string("\x01" "CD001\x01", 7));
  Put(17 * kSector + 1, std::string("\xff" "CD001\x01", 7));
}

void IsoFixture::Put(std::int64_t position, const std::string& bytes) {
  std::size_t at = static_cast<std::size_t>(position - 1);
  if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::int64_t IsoFixture::PutRecord(std::int64_t sector, std::int64_t offset, const std::string& identifier,
                                   std::uint32_t extent) {
  std::size_t length = 33 + identifier.size();
  length += length % 2;  // records are padded to an even length
  std::string record(length, '\0');
  record[0] = static_cast<char>(length);
  for (int i = 0; i < 4; ++i) {
    record[2 + i] = static_cast<char>(extent >> (8 * i));      // little-endian copy
    record[9 - i] = static_cast<char>(extent >> (8 * i));      // big-endian copy
  }
  record[32] = static_cast<char>(identifier.size());
  std::copy(identifier.begin(), identifier.end(), record.begin() + 33);
  Put(sector * kSector + offset + 1, record);
  return offset + static_cast<std::int64_t>(length);
}

void IsoFixture::PutValidationEntry(std::int64_t sector) {
  std::string entry(32, '\0');
  entry[0] = '\x01';
  entry[28] = '\xAA';
  entry[29] = '\x55';
  entry[30] = '\x55';
  entry[31] = '\xAA';
  Put(sector * kSector + 1, entry);
}

IsoFixture TypicalImage(std::uint32_t boot_image_extent) {
  IsoFixture image(26);
  std::int64_t at = image.PutRecord(23, 0, std::string(1, '\0'), 23);
  at = image.PutRecord(23, at, std::string(1, '\1'), 23);
  at = image.PutRecord(23, at, "BOOTCAT.BIN;1", 24);
  image.PutRecord(23, at, "OSBOOT.IMG;1", boot_image_extent);
  image.PutValidationEntry(24);
  return image;
}

}  // namespace telvaro::testing
