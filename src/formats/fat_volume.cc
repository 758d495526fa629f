// SPDX-License-Identifier: MIT
#include "formats/fat_volume.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/ascii.h"
#include "core/little_endian.h"
#include "formats/bios_parameter_block.h"

namespace telvaro::fat {

namespace {

// The BIOS parameter block's fields.
using namespace bpb;
// The bytes 55 AA stand here, the last two of the 512, so ParseBootSector must check the size
// before it looks at them.
constexpr std::size_t kSignatureAt = 510;

// FAT32's flags: bit 7 set, only the FAT of bits 0 to 3 is kept up to date.
constexpr std::uint16_t kOneActiveFat = 0x80;

// The cluster counts below which a volume is FAT12 and FAT16.
constexpr std::uint32_t kFat16Clusters = 4085;
// A volume of 4084 clusters is FAT12, one of 4085 to 65524 FAT16, and one of 65525 or more FAT32.
constexpr std::uint32_t kFat32Clusters = 65525;
// The most clusters FAT32's 28 bits number, below its bad-cluster mark.
constexpr std::uint32_t kMostFat32Clusters = 0x0FFFFFF5;

// Directory entry fields.
constexpr std::size_t kAttributesAt = 11;
constexpr std::size_t kClusterHighAt = 20;
constexpr std::size_t kClusterLowAt = 26;
constexpr std::size_t kSizeAt = 28;
constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::uint8_t kStandsForE5 = 0x05;  // a first name byte that means E5h

// Long-name entries.
constexpr std::uint8_t kLastLongEntry = 0x40;
// Takes the flag off an order byte: 43h opens a name of three entries, and 43h & 1Fh gives 3.
constexpr std::uint8_t kOrderMask = 0x1F;
constexpr std::size_t kLongEntryChecksumAt = 13;
constexpr std::size_t kCharactersPerLongEntry = 13;
// 19 entries hold 247 characters and 20 hold 260, so 255 need 20. LongName::Take drops a name with
// a higher order number, which also bounds its buffer.
constexpr std::size_t kMostLongEntries = 20;  // 255 characters
// Where a long-name entry keeps its 13 UCS-2 characters.
constexpr std::array<std::size_t, kCharactersPerLongEntry> kLongCharacterAt{
    1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::string Unreadable(std::uint64_t count, std::uint64_t offset) {
  return "its " + std::to_string(count) + " bytes at byte " + std::to_string(offset) + " cannot be read";
}

// Taking away the lowest set bit leaves 0 when it was the only one: 8 & 7 is 0, 6 & 5 is 4. Zero
// would pass that test, so it is ruled out first.
bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The FAT entry's value that ends a chain, and the one that marks a bad
// cluster.
std::uint32_t EndMark(FatType type) {
  // These are the lowest of the values that end a chain; WalkChain takes any entry from here up as
  // the end, on FAT12 FF8h to FFFh.
  switch (type) {
    case FatType::kFat12: return 0xFF8;
    case FatType::kFat16: return 0xFFF8;
    case FatType::kFat32: break;
  }
  return 0x0FFFFFF8;
}
std::uint32_t BadMark(FatType type) { return EndMark(type) - 1; }

// Where the entry of `cluster` begins within the FAT, and its bytes.
std::uint64_t EntryOffset(FatType type, std::uint32_t cluster) {
  switch (type) {
    // An entry takes one and a half bytes, rounded down to where it begins: cluster 2 begins at
    // byte 3 and cluster 3 at byte 4, a byte they share.
    case FatType::kFat12: return std::uint64_t{cluster} + cluster / 2;
    case FatType::kFat16: return std::uint64_t{cluster} * 2;
    case FatType::kFat32: break;
  }
  return std::uint64_t{cluster} * 4;
}
// A FAT12 entry touches two bytes, one of them shared with its neighbour, so it is read as a
// 16-bit pair, as FAT16's is.
std::size_t EntryBytes(FatType type) { return type == FatType::kFat32 ? 4 : 2; }

// Takes just the EntryBytes() bytes found at EntryOffset(), not the whole FAT. `cluster` matters
// on FAT12 alone, where its parity tells which 12 bits of the pair are its own.
std::uint32_t DecodeEntry(FatType type, std::span<const std::uint8_t> bytes, std::uint32_t cluster) {
  switch (type) {
    case FatType::kFat12: {
      const std::uint16_t pair = ReadLittle16(bytes, 0);
      // The bytes 34 12 make the pair 1234h: an even cluster takes the low 12 bits, 234h, and an
      // odd one the high 12, 123h.
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFFu;
    }
    case FatType::kFat16: return ReadLittle16(bytes, 0);
    case FatType::kFat32: break;
  }
  // The top four bits are reserved and no part of the cluster number. Left in, they would upset
  // the comparisons with the free, bad and end values.
  return ReadLittle32(bytes, 0) & 0x0FFFFFFFu;
}

// The bytes a FAT of the volume's clusters needs.
std::uint64_t FatBytesNeeded(FatType type, std::uint32_t cluster_count) {
  // Clusters are numbered from 2, so two entries stand ahead of those of the clusters.
  const std::uint64_t entries = std::uint64_t{cluster_count} + 2;
  switch (type) {
    // Rounds up to a whole byte: 5 entries take 7.5 bytes, and (15 + 1) / 2 gives 8.
    case FatType::kFat12: return (entries * 3 + 1) / 2;
    case FatType::kFat16: return entries * 2;
    case FatType::kFat32: break;
  }
  return entries * 4;
}

std::string ClusterRange(const BootSector& volume) {
  return "the clusters 2 to " + std::to_string(volume.LastCluster());
}

// Walks the cluster chain from `start`, handing each cluster and its index
// in the chain to `visit` until visit returns false or the chain ends.
// Brent's cycle search finds a loop with two clusters in hand. Returns
// what is wrong with the chain, or nothing; `what` names its owner.
template <class Visit>
std::string WalkChain(const BootSector& volume, const ImageReader& read, std::uint32_t start, const std::string& what,
                      Visit visit) {
  // ClusterOffset subtracts 2 from the number without a check, so 0 and 1 must be stopped here and
  // by the same test at the end of the loop.
  if (start < 2 || start > volume.LastCluster())
    return what + " starts at cluster " + std::to_string(start) + ", outside " + ClusterRange(volume);
  std::uint32_t cluster = start;
  // The tortoise stands still while `cluster` walks on, and is brought up to it after 1, 2, 4, 8
  // and so on steps. Once it stands inside a loop with enough steps to go round, `cluster` meets
  // it again, so no list of visited clusters is needed.
  std::uint32_t tortoise = start;
  std::uint64_t power = 1;
  std::uint64_t steps = 0;  // since the tortoise last moved
  std::array<std::uint8_t, 4> entry_bytes{};
  const std::span<std::uint8_t> entry = std::span(entry_bytes).first(EntryBytes(volume.type));
  for (std::uint64_t index = 0;; ++index) {
    // The visit comes before the FAT is read, so a visitor that has all it needs leaves the rest
    // of the chain untouched. The empty result then says nothing about the visitor's own success;
    // callers keep a failed data read in a variable of their own.
    if (!visit(cluster, index)) return "";
    const std::uint64_t at = volume.FatOffset() + EntryOffset(volume.type, cluster);
    if (!read(at, entry)) return Unreadable(entry.size(), at);
    const std::uint32_t next = DecodeEntry(volume.type, entry, cluster);
    // This test must come before the range check below: the end values lie above LastCluster() too
    // and would be refused as leading out of the volume.
    if (next >= EndMark(volume.type)) return "";
    if (next == 0)
      return what + "'s cluster chain breaks off at cluster " + std::to_string(cluster) +
             ", whose FAT entry marks it free";
    if (next == BadMark(volume.type))
      return what + "'s cluster chain reaches cluster " + std::to_string(cluster) + ", which the FAT marks bad";
    // What is left to refuse is 1 and the numbers above LastCluster(), before `cluster` is used
    // for another offset.
    if (next < 2 || next > volume.LastCluster())
      return what + "'s cluster chain leads from cluster " + std::to_string(cluster) + " to cluster " +
             std::to_string(next) + ", outside " + ClusterRange(volume);
    cluster = next;
    if (cluster == tortoise) return what + "'s cluster chain loops";
    // In the chain 2, 3, 4, 5 and back to 3, the tortoise moves to 3 after one step and to 5 after
    // two more; three steps later `cluster` is 5 again and the loop is found.
    if (++steps == power) {
      tortoise = cluster;
      power *= 2;
      steps = 0;
    }
  }
}

// A directory's bytes: the FAT12 and FAT16 root directory's region, or a
// cluster chain's clusters.
struct DirectoryBytes {
  // A chain's clusters are joined here in chain order, so an offset into these bytes is not an
  // offset into the image.
  std::vector<std::uint8_t> bytes;
  // To be looked at before `bytes`, which may hold a part of the directory when this is set.
  std::string problem;
};

DirectoryBytes ReadRootRegion(const BootSector& volume, const ImageReader& read) {
  DirectoryBytes directory;
  // The boot sector fixes the size: 512 entries of 32 bytes give 16384 bytes. The count has 16
  // bits, which keeps the buffer below 2 MiB.
  directory.bytes.resize(std::size_t{volume.root_entries} * kEntrySize);
  if (!read(volume.RootDirectoryOffset(), directory.bytes))
    directory.problem = Unreadable(directory.bytes.size(), volume.RootDirectoryOffset());
  return directory;
}

DirectoryBytes ReadDirectoryChain(const BootSector& volume, const ImageReader& read, std::uint32_t start,
                                  const std::string& what) {
  DirectoryBytes directory;
  const std::size_t cluster_size = volume.ClusterSize();
  // This is 2 MiB. A cluster is a power of two of at most 512 KiB, so the buffer comes to this
  // size exactly and then stops growing.
  const std::size_t most = kMostDirectoryEntries * kEntrySize;
  bool too_long = false;
  std::string failed_read;
  directory.problem = WalkChain(volume, read, start, what, [&](std::uint32_t cluster, std::uint64_t) {
    // Past the most a directory holds, the chain is still followed to
    // tell a loop from a long chain.
    if (directory.bytes.size() >= most) {
      // Set when a cluster beyond the most is met, so a directory that fills exactly 65536 entries
      // still passes.
      too_long = true;
      return true;
    }
    const std::size_t at = directory.bytes.size();
    // Growing the buffer may move it, so the span for the new cluster is taken only afterwards.
    directory.bytes.resize(at + cluster_size);
    if (!read(volume.ClusterOffset(cluster), std::span(directory.bytes).subspan(at))) {
      failed_read = Unreadable(cluster_size, volume.ClusterOffset(cluster));
      return false;
    }
    return true;
  });
  // WalkChain returns an empty string when the visitor stops it, so the failed read has to be
  // carried over here.
  if (directory.problem.empty() && !failed_read.empty()) directory.problem = failed_read;
  // A fault in the chain comes first: a loop is reported as a loop even after it has filled the
  // buffer.
  if (directory.problem.empty() && too_long)
    directory.problem = what + " holds more than " + std::to_string(kMostDirectoryEntries) + " entries";
  return directory;
}

// The 8.3 name: the name's eight bytes and the extension's three without
// their space padding, a dot between them where there is an extension.
std::string ShortName(std::span<const std::uint8_t> entry) {
  // The bytes are taken as stored: those from 80h up are not turned into UTF-8, as the long name's
  // characters are.
  std::string base(entry.begin(), entry.begin() + 8);
  std::string extension(entry.begin() + 8, entry.begin() + 11);
  // A first byte of E5h would mark the entry deleted, so it is stored as 05h.
  // ParseDirectoryEntries tests the stored byte, before this turns it back.
  if (static_cast<std::uint8_t>(base[0]) == kStandsForE5) base[0] = static_cast<char>(kDeleted);
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? base : base + "." + extension;
}

// The checksum of the 11 name bytes that a long name's entries keep.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> entry) {
  std::uint8_t sum = 0;
  // Rotates the sum right by one bit and adds the next byte, the cast dropping the carry: 01h
  // turns into 80h, and adding 41h gives C1h. It works on the stored bytes, padding and a leading
  // 05h included, not on what ShortName returns.
  for (std::size_t i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  return sum;
}

// Expects no surrogates, which valid UTF-8 cannot hold; Utf8 replaces a lone one before it calls
// this.
void AppendUtf8(std::string& text, std::uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | code_point >> 6);
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // The shifts bind tighter than & and |. 20ACh splits into 2h, 02h and 2Ch and becomes E2 82
    // AC.
    text += static_cast<char>(0xE0 | code_point >> 12);
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code_point >> 18);
    text += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf8(const std::vector<std::uint16_t>& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    // The bound on i + 1 is tested before units[i + 1] is read, so a high surrogate at the very
    // end falls to the next branch.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Each half brings 10 bits: D83Dh and DE00h give 10000h + F400h + 200h = 1F600h.
      AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      AppendUtf8(text, 0xFFFD);
    } else {
      AppendUtf8(text, unit);
    }
  }
  return text;
}

// The long name being gathered from its entries, last part first.
class LongName {
 public:
  // The other fields may keep old values: nothing relies on them while pending_ is false, and the
  // next entry flagged 40h sets them anew.
  void Reset() { pending_ = false; }

  // A name of 20 characters comes as an entry 42h with characters 14 to 20, then 01h with 1 to 13.
  // The flagged entry sizes the buffer and sets the checksum; those behind it must count down by
  // one and carry the same checksum, or the name is dropped.
  void Take(std::span<const std::uint8_t> entry) {
    const std::size_t order = entry[0] & kOrderMask;
    if ((entry[0] & kLastLongEntry) != 0) {
      // A flagged entry starts over even while another name is pending. Order 0 must not pass, as
      // order - 1 below would wrap.
      pending_ = order >= 1 && order <= kMostLongEntries;
      if (!pending_) return;
      units_.assign(order * kCharactersPerLongEntry, 0);
      checksum_ = entry[kLongEntryChecksumAt];
    } else if (!pending_ || order == 0 || order != next_ || entry[kLongEntryChecksumAt] != checksum_) {
      pending_ = false;
      return;
    }
    // Orders count from 1, so the entry of order 2 fills units 13 to 25. The characters lie in
    // three separate runs within an entry, hence the table of offsets.
    for (std::size_t i = 0; i < kCharactersPerLongEntry; ++i)
      units_[(order - 1) * kCharactersPerLongEntry + i] = ReadLittle16(entry, kLongCharacterAt[i]);
    // Comes to 0 after the entry of order 1, which is how For knows the name is whole. An order of
    // 0 would then equal next_, so Take tests for it separately.
    next_ = order - 1;
  }

  // The name for the short entry that follows, or nothing when the entries
  // before it do not belong to it.
  std::string For(std::span<const std::uint8_t> short_entry) {
    // The checksum ties the name to this very short entry. pending_ is cleared whatever the
    // outcome, so a name goes to one short entry at most.
    const bool whole = pending_ && next_ == 0 && checksum_ == ShortNameChecksum(short_entry);
    pending_ = false;
    if (!whole) return "";
    // A 0 ends the name and the padding behind it is dropped. A name that fills its entries, of 13
    // or 26 characters, has no 0, and `end` is then the end of units_.
    const auto end = std::find(units_.begin(), units_.end(), std::uint16_t{0});
    return Utf8(std::vector<std::uint16_t>(units_.begin(), end));
  }

 private:
  bool pending_ = false;
  std::size_t next_ = 0;  // the order number the next entry must have
  std::uint8_t checksum_ = 0;
  std::vector<std::uint16_t> units_;
};

// The root directory as a lookup of the empty path finds it.
DirectoryEntry RootEntry(const BootSector& volume) {
  // No directory holds an entry for the root, so one is made up, nameless and with the directory
  // bit. On FAT12 and FAT16 its first cluster stays 0, since that root lies outside the clusters.
  DirectoryEntry root;
  root.attributes = kDirectory;
  if (volume.type == FatType::kFat32) root.first_cluster = volume.root_cluster;
  return root;
}

}  // namespace

std::string_view FatTypeName(FatType type) {
  switch (type) {
    case FatType::kFat12: return "FAT12";
    case FatType::kFat16: return "FAT16";
    case FatType::kFat32: break;
  }
  return "FAT32";
}

std::uint64_t BootSector::FatOffset() const {
  return (std::uint64_t{reserved_sectors} + std::uint64_t{active_fat} * sectors_per_fat) * bytes_per_sector;
}

std::uint64_t BootSector::RootDirectoryOffset() const {
  // The region lies behind all the FATs, whichever is read: 1 reserved sector and two FATs of 9
  // sectors, at 512 bytes each, put it at byte 9728.
  return (std::uint64_t{reserved_sectors} + std::uint64_t{fat_count} * sectors_per_fat) * bytes_per_sector;
}

std::uint64_t BootSector::ClusterOffset(std::uint32_t cluster) const {
  // Cluster 2 is the first of the data. With data from sector 33 and clusters of one 512-byte
  // sector, cluster 3 begins at 16896 + 512 = 17408. The subtraction is unsigned, so `cluster`
  // must be at least 2.
  return std::uint64_t{first_data_sector} * bytes_per_sector + std::uint64_t{cluster - 2} * ClusterSize();
}

// The order of the checks matters: the sizes are tested before anything is divided by them, and
// the type must be known before the FAT32 fields are read. A refusal returns the fields read so
// far with `problem` set.
BootSector ParseBootSector(std::span<const std::uint8_t> sector) {
  BootSector volume;
  if (sector.size() < kBootSectorSize) {
    volume.problem = "no FAT boot sector (only " + std::to_string(sector.size()) + " bytes)";
    return volume;
  }
  if (sector[kSignatureAt] != 0x55 || sector[kSignatureAt + 1] != 0xAA) {
    volume.problem = "no FAT boot sector (no 55 AA at byte 510)";
    return volume;
  }
  volume.bytes_per_sector = ReadLittle16(sector, kBytesPerSectorAt);
  volume.sectors_per_cluster = sector[kSectorsPerClusterAt];
  volume.reserved_sectors = ReadLittle16(sector, kReservedSectorsAt);
  volume.fat_count = sector[kFatCountAt];
  volume.root_entries = ReadLittle16(sector, kRootEntriesAt);
  volume.total_sectors = ReadLittle16(sector, kTotalSectors16At);
  if (volume.total_sectors == 0) volume.total_sectors = ReadLittle32(sector, kTotalSectors32At);
  volume.sectors_per_fat = ReadLittle16(sector, kSectorsPerFat16At);
  // Kept for later: the type comes from the cluster count, and this layout is then held against
  // it.
  const bool fat32_layout = volume.sectors_per_fat == 0;
  if (fat32_layout) volume.sectors_per_fat = ReadLittle32(sector, kSectorsPerFat32At);

  const std::uint16_t bps = volume.bytes_per_sector;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) {
    volume.problem = "no FAT boot sector (" + std::to_string(bps) + " bytes per sector, not 512, 1024, 2048 or 4096)";
    return volume;
  }
  // A byte holds no power of two above 128, so this leaves just the sizes the message lists. It
  // also refuses 0, by which the cluster count would be divided.
  if (!IsPowerOfTwo(volume.sectors_per_cluster)) {
    volume.problem = "no FAT boot sector (" + std::to_string(volume.sectors_per_cluster) +
                     " sectors per cluster, not 1, 2, 4, 8, 16, 32, 64 or 128)";
    return volume;
  }
  if (volume.reserved_sectors == 0) {
    volume.problem = "no FAT boot sector (no reserved sectors)";
    return volume;
  }
  if (volume.fat_count == 0) {
    volume.problem = "no FAT boot sector (no FAT)";
    return volume;
  }
  if (volume.total_sectors == 0) {
    volume.problem = "no FAT boot sector (a total of 0 sectors)";
    return volume;
  }
  if (volume.sectors_per_fat == 0) {
    volume.problem = "no FAT boot sector (0 sectors per FAT)";
    return volume;
  }

  // Rounds up to whole sectors: 512 entries at 512 bytes per sector give (16384 + 511) / 512 = 32,
  // and no entries, as on FAT32, give 0.
  volume.root_directory_sectors =
      static_cast<std::uint32_t>((std::uint32_t{volume.root_entries} * kEntrySize + bps - 1) / bps);
  const std::uint64_t before_data =
      std::uint64_t{volume.reserved_sectors} + std::uint64_t{volume.fat_count} * volume.sectors_per_fat +
      volume.root_directory_sectors;
  // Gives 0 instead of a wrapped difference when the areas ahead of the data are larger than the
  // volume; the test for no clusters then refuses it.
  const std::uint64_t data_sectors = before_data < volume.total_sectors ? volume.total_sectors - before_data : 0;
  // Sectors that do not fill a last cluster are dropped. A volume of 2880 sectors with 1 + 18 + 14
  // ahead of the data has 2847 clusters of one sector, and so is FAT12.
  const std::uint64_t clusters = data_sectors / volume.sectors_per_cluster;
  if (clusters == 0) {
    volume.problem = "its reserved sectors, FATs and root directory (" + std::to_string(before_data) +
                     " sectors) leave no cluster within its " + std::to_string(volume.total_sectors) + " sectors";
    return volume;
  }
  // The casts lose nothing: with at least one cluster, before_data is below total_sectors, which
  // has 32 bits.
  volume.first_data_sector = static_cast<std::uint32_t>(before_data);
  volume.cluster_count = static_cast<std::uint32_t>(clusters);
  volume.type = clusters < kFat16Clusters   ? FatType::kFat12
                : clusters < kFat32Clusters ? FatType::kFat16
                                            : FatType::kFat32;
  if (volume.type == FatType::kFat32) {
    // The last cluster's number is the count plus 1, so the most allowed ends at 0FFFFFF6h, just
    // below the bad mark 0FFFFFF7h.
    if (clusters > kMostFat32Clusters) {
      volume.problem = "its " + std::to_string(clusters) + " clusters are more than FAT32 numbers (" +
                       std::to_string(kMostFat32Clusters) + ")";
      return volume;
    }
    // The FAT32 fields read below mean something else in the FAT12 and FAT16 layout, so both signs
    // of FAT32 are asked for: no fixed root directory and a 16-bit FAT size of 0.
    if (volume.root_entries != 0 || !fat32_layout) {
      volume.problem = "it is FAT32 by its " + std::to_string(clusters) +
                       " clusters, but its boot sector is laid out for FAT12 or FAT16";
      return volume;
    }
    // Not checked against the clusters here; WalkChain does that when the root directory is read.
    volume.root_cluster = ReadLittle32(sector, kRootClusterAt);
    const std::uint16_t flags = ReadLittle16(sector, kFat32FlagsAt);
    // Flags of 81h name FAT 1. Without bit 7 the FATs are copies of each other, and FAT 0 is read.
    if ((flags & kOneActiveFat) != 0) volume.active_fat = static_cast<std::uint8_t>(flags & 0x0F);
    if (volume.active_fat >= volume.fat_count) {
      volume.problem = "its boot sector names FAT " + std::to_string(volume.active_fat) + " as the one in use, of " +
                       std::to_string(volume.fat_count) + " FATs counted from 0";
      return volume;
    }
  }
  // A FAT may be larger than needed, but in a smaller one the entry of a valid cluster would lie
  // past its end. 2847 FAT12 clusters need (2849 * 3 + 1) / 2 = 4274 bytes, which 9 sectors of 512
  // hold.
  const std::uint64_t needed = FatBytesNeeded(volume.type, volume.cluster_count);
  if (std::uint64_t{volume.sectors_per_fat} * bps < needed) {
    volume.problem = "its FATs of " + std::to_string(volume.sectors_per_fat) + " sectors are too small for its " +
                     std::to_string(volume.cluster_count) + " " + std::string(FatTypeName(volume.type)) + " clusters";
    return volume;
  }
  return volume;
}

BootSector ReadBootSector(const ImageReader& read) {
  std::array<std::uint8_t, kBootSectorSize> sector{};
  if (!read(0, sector)) {
    BootSector volume;
    volume.problem = "no FAT boot sector (its first 512 bytes cannot be read)";
    return volume;
  }
  return ParseBootSector(sector);
}

// Cuts one entry out of a FAT held in memory, where WalkChain reads it from the image; both use
// EntryOffset and DecodeEntry and so agree.
std::uint32_t FatEntry(FatType type, std::span<const std::uint8_t> fat, std::uint32_t cluster) {
  return DecodeEntry(
      type, fat.subspan(static_cast<std::size_t>(EntryOffset(type, cluster)), EntryBytes(type)), cluster);
}

bool DirectoryEntry::HasName(std::string_view name) const {
  // An empty long name means there is none, so it is left out of the comparison and cannot match
  // an empty `name`.
  const std::string wanted = AsciiUpper(name);
  return (!long_name.empty() && AsciiUpper(long_name) == wanted) || AsciiUpper(short_name) == wanted;
}

std::vector<DirectoryEntry> ParseDirectoryEntries(std::span<const std::uint8_t> directory, FatType type) {
  std::vector<DirectoryEntry> entries;
  LongName long_name;
  for (std::size_t at = 0; at + kEntrySize <= directory.size(); at += kEntrySize) {
    const std::span<const std::uint8_t> entry = directory.subspan(at, kEntrySize);
    if (entry[0] == kEndOfDirectory) break;
    const std::uint8_t attributes = entry[kAttributesAt];
    if (entry[0] == kDeleted) {
      // This must be tested first: a deleted long-name entry keeps its attributes, and Take would
      // read E5h as the flag 40h with order 5.
      long_name.Reset();
    } else if ((attributes & kLongNameMask) == kLongName) {
      // Long-name entries have the volume label bit set as well, so they must be told apart before
      // the label is tested.
      long_name.Take(entry);
    } else if ((attributes & kVolumeLabel) != 0 || entry[0] == '.') {
      // A long name belongs to the entry right behind it, so an entry that is left out ends it
      // too.
      long_name.Reset();
    } else {
      DirectoryEntry& file = entries.emplace_back();
      file.short_name = ShortName(entry);
      file.long_name = long_name.For(entry);
      file.attributes = attributes;
      file.first_cluster = ReadLittle16(entry, kClusterLowAt);
      // A high half of 0001h and a low half of 0002h give cluster 10002h.
      if (type == FatType::kFat32) file.first_cluster |= std::uint32_t{ReadLittle16(entry, kClusterHighAt)} << 16;
      file.size = ReadLittle32(entry, kSizeAt);
      file.offset = at;
    }
  }
  return entries;
}

std::string PathText(std::span<const std::string_view> path) {
  std::string text;
  for (std::string_view part : path) text += "/" + std::string(part);
  return text.empty() ? "/" : text;
}

Lookup FindPath(const BootSector& volume, const ImageReader& read, std::span<const std::string_view> path) {
  Lookup lookup;
  lookup.path = PathText(path);
  // Stands until a part is matched, so an empty path, for which the loop never runs, finds the
  // root.
  lookup.entry = RootEntry(volume);
  if (!volume.problem.empty()) {
    lookup.problem = volume.problem;
    return lookup;
  }
  // Each round reads one directory whole and replaces lookup.entry with the match, from whose
  // first cluster the next round starts: /EFI/BOOT/BOOTX64.EFI reads the root, then EFI, then
  // BOOT.
  for (std::size_t depth = 0; depth < path.size(); ++depth) {
    const std::string folder = depth == 0 ? "" : PathText(path.first(depth));
    const std::string here = PathText(path.first(depth + 1));
    // Tested before the entry's chain is read, or a file's contents would be parsed as directory
    // entries.
    if (depth > 0 && !lookup.entry.IsDirectory()) {
      lookup.problem = folder + " is a file, not a folder";
      return lookup;
    }
    DirectoryBytes directory;
    if (depth > 0)
      directory = ReadDirectoryChain(volume, read, lookup.entry.first_cluster, folder);
    else if (volume.type == FatType::kFat32)
      directory = ReadDirectoryChain(volume, read, volume.root_cluster, "its FAT32 root directory");
    else
      directory = ReadRootRegion(volume, read);
    if (!directory.problem.empty()) {
      lookup.problem = directory.problem;
      return lookup;
    }
    const std::vector<DirectoryEntry> entries = ParseDirectoryEntries(directory.bytes, volume.type);
    const auto match = std::find_if(
        entries.begin(), entries.end(), [&](const DirectoryEntry& entry) { return entry.HasName(path[depth]); });
    if (match == entries.end()) {
      lookup.problem = "there is no " + here;
      return lookup;
    }
    // Copied, since `entries` is gone when the round ends.
    lookup.entry = *match;
  }
  lookup.found = true;
  return lookup;
}

Lookup FindFile(const BootSector& volume, const ImageReader& read, std::span<const std::string_view> path) {
  Lookup lookup = FindPath(volume, read, path);
  // The empty path ends here too, as the root has the directory bit. With `found` cleared,
  // ReadFileBytes refuses the lookup and passes this problem on.
  if (lookup.found && lookup.entry.IsDirectory()) {
    lookup.found = false;
    lookup.problem = lookup.path + " is a folder";
  }
  return lookup;
}

// The FAT gives just the next cluster, so even a late offset is reached by walking from the file's
// start; the clusters ahead of it cost a FAT read each but no data read.
FileBytes ReadFileBytes(const BootSector& volume, const ImageReader& read, const Lookup& file, std::uint64_t offset,
                        std::size_t count) {
  FileBytes result;
  if (!file.found) {
    result.problem = file.problem.empty() ? file.path + " was not found" : file.problem;
    return result;
  }
  const std::uint64_t size = file.entry.size;
  // Nothing to read is no error and must not reach the walk: an empty file has no chain, and
  // WalkChain would refuse its first cluster of 0.
  if (offset >= size || count == 0) return result;
  const std::uint64_t end = std::min<std::uint64_t>(size, offset + count);
  const std::uint64_t cluster_size = volume.ClusterSize();
  std::string failed_read;
  std::uint64_t walked = 0;
  // Bytes 5000 to 9000 of a file with 4096-byte clusters: index 0 ends at 4096 and is passed over,
  // index 1 gives 5000 to 8192, and index 2 gives 8192 to 9000 and stops the walk.
  const auto visit = [&](std::uint32_t cluster, std::uint64_t index) {
    walked = index + 1;
    const std::uint64_t first = index * cluster_size;  // the file's byte at the cluster's start
    const std::uint64_t last = first + cluster_size;
    if (last <= offset) return true;
    const std::uint64_t from = std::max(first, offset);
    const std::uint64_t to = std::min(last, end);
    const std::size_t at = result.bytes.size();
    result.bytes.resize(at + static_cast<std::size_t>(to - from));
    const std::uint64_t image_offset = volume.ClusterOffset(cluster) + (from - first);
    if (!read(image_offset, std::span(result.bytes).subspan(at))) {
      failed_read = Unreadable(to - from, image_offset);
      return false;
    }
    // Stops at the last byte wanted, so a fault further along the chain does not spoil this read.
    return to < end;
  };
  result.problem = WalkChain(volume, read, file.entry.first_cluster, file.path, visit);
  if (result.problem.empty()) result.problem = failed_read;
  // WalkChain does not know the file's size and takes an early end mark as a proper end, so a
  // short chain shows only in the bytes gathered.
  if (result.problem.empty() && result.bytes.size() < end - offset)
    result.problem = file.path + "'s cluster chain ends after " + std::to_string(walked) + " clusters, short of its " +
                     std::to_string(size) + " bytes";
  // What was read before a fault is dropped, so the caller gets all the bytes or a problem, never
  // a part.
  if (!result.problem.empty()) result.bytes.clear();
  return result;
}

}  // namespace telvaro::fat
