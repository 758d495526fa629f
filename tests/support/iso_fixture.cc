// SPDX-License-Identifier: MIT
#include "support/iso_fixture.h"

#include <algorithm>

namespace telvaro::testing {

// Builds small disc images in one zero-filled byte vector for tests to read or alter. The
// constructor writes the first descriptors, and the two image functions then add directory records
// and boot catalog entries. All writes end in Put, which takes 1-based positions, while the record
// and entry methods take 0-based sectors and turn them into positions. Later writes replace
// earlier bytes, so BuiltImage can put a boot record over the terminator that the constructor left
// in sector 17.
IsoFixture::IsoFixture(std::int64_t sectors) : bytes_(static_cast<std::size_t>(sectors * kSector), 0) {
  // A primary volume descriptor in sector 16 and the set terminator in 17.
  Put(16 * kSector + 1, std::string("\x01"
                                    "CD001\x01",
                                    7));
  // The literal is split because a hex escape takes in every hex digit after it, and C, D, 0 and 1
  // are hex digits.
  Put(17 * kSector + 1, std::string("\xff"
                                    "CD001\x01",
                                    7));
}

// Position must be at least 1, since 0 would wrap to a huge offset. A write past the end grows the
// image, and any gap is filled with zeros.
void IsoFixture::Put(std::int64_t position, const std::string& bytes) {
  std::size_t at = static_cast<std::size_t>(position - 1);
  if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::int64_t IsoFixture::PutRecord(std::int64_t sector, std::int64_t offset, const std::string& identifier,
                                   std::uint32_t extent, std::uint32_t data_length) {
  // A one-byte identifier gives 34 bytes; "OSBOOT.IMG;1" gives 33 + 12 = 45, padded to 46. The
  // length must fit the single byte at offset 0.
  std::size_t length = 33 + identifier.size();
  length += length % 2;  // records are padded to an even length
  std::string record(length, '\0');
  record[0] = static_cast<char>(length);
  for (int i = 0; i < 4; ++i) {
    record[2 + i] = static_cast<char>(extent >> (8 * i));  // little-endian copy
    record[9 - i] = static_cast<char>(extent >> (8 * i));  // big-endian copy
    record[10 + i] = static_cast<char>(data_length >> (8 * i));
    record[17 - i] = static_cast<char>(data_length >> (8 * i));
  }
  record[32] = static_cast<char>(identifier.size());
  std::copy(identifier.begin(), identifier.end(), record.begin() + 33);
  Put(sector * kSector + offset + 1, record);
  return offset + static_cast<std::int64_t>(length);
}

// The 16-bit little-endian words must sum to zero: 0x0001 + 0x55AA + 0xAA55 = 0x10000, which is 0
// in 16 bits.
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

IsoFixture BuiltImage(bool with_efi, std::uint32_t boot_image_size) {
  IsoFixture image(30);
  // A record of a folder at byte 156 of a descriptor: the root, sector 20.
  auto root_record = [&](std::int64_t sector) {
    // PutRecord rewrites the whole record, so the size and flag patches have to come after it.
    image.PutRecord(sector, 156, std::string(1, '\0'), 20);
    image.Put(sector * kSector + 156 + 10 + 1, std::string("\x00\x08\x00\x00", 4));  // 2048 bytes
    image.Put(sector * kSector + 156 + 25 + 1, std::string(1, '\x02'));              // a folder
  };
  root_record(16);
  image.Put(17 * kSector + 1, std::string("\x00"
                                          "CD001\x01"
                                          "EL TORITO SPECIFICATION",
                                          30));
  image.Put(17 * kSector + 71 + 1, std::string("\x15\x00\x00\x00", 4));  // the catalog in 21
  image.Put(18 * kSector + 1, std::string("\x02"
                                          "CD001\x01",
                                          7));
  image.Put(18 * kSector + 88 + 1, "%/E");
  root_record(18);
  image.Put(19 * kSector + 1, std::string("\xff"
                                          "CD001\x01",
                                          7));
  std::int64_t at = image.PutRecord(20, 0, std::string(1, '\0'), 20);
  at = image.PutRecord(20, at, std::string(1, '\1'), 20);
  at = image.PutRecord(20, at, "BOOTCAT.BIN;1", 21);
  // The optional record moves OSBOOT.IMG from offset 114 to 160.
  if (with_efi) at = image.PutRecord(20, at, "EFIBOOT.IMG;1", 23);
  image.PutRecord(20, at, "OSBOOT.IMG;1", 22, boot_image_size);
  image.PutValidationEntry(21);
  // Bootable, 1.44 MB floppy emulation, one sector to load, image at 0x16 = 22.
  image.Put(21 * kSector + 32 + 1, std::string("\x88\x02\x00\x00\x00\x00\x01\x00\x16\x00\x00\x00", 12));
  if (with_efi) {
    image.Put(21 * kSector + 64 + 1, std::string("\x91\xef\x01\x00", 4));
    // Bytes 40 0b are 0x0b40 = 2880 sectors, and 0x17 is sector 23.
    image.Put(21 * kSector + 96 + 1, std::string("\x88\x00\x00\x00\x00\x00\x40\x0b\x17\x00\x00\x00", 12));
  }
  return image;
}

}  // namespace telvaro::testing
