// SPDX-License-Identifier: MIT
#include "patch/patch_plan.h"

#include <algorithm>
#include <span>

#include "core/error_numbers.h"
#include "core/raised_error.h"
#include "patch/pattern_scan.h"

namespace telvaro {

namespace {

constexpr std::int64_t kLargestPosition = std::numeric_limits<ImagePosition>::max();

// The record scan starts before its first window, sector 18's last byte.
constexpr ImagePosition kRecordScanStart = iso9660::LastPositionOf(18) - 1;  // 38911

// A directory record's file identifier stands 31 bytes behind its extent
// location.
constexpr ImagePosition kIdentifierToExtent = iso9660::kIdentifierAt - iso9660::kExtentAt;

// A 1-based position as a byte offset from the image's start.
constexpr std::int64_t OffsetOf(std::int64_t position) { return position - 1; }

// Scans on from the scan's cell for `name`, in any case, and reads the
// extent of the record it stands in.
bool FindRecord(ImageFile& image, std::span<const std::uint8_t> name, ImagePosition& scan, ImagePosition& record,
                ExtentBytes& extent) {
  if (ScanForPattern(image, name, scan, true) != ScanOutcome::kFound) return false;
  record = scan - kIdentifierToExtent;
  image.ReadAt(record, extent);
  return true;
}

RecordHit HitOf(ImagePosition record, const ExtentBytes& extent) {
  return {OffsetOf(record + kIdentifierToExtent), OffsetOf(record), iso9660::ReadLittle32(extent)};
}

}  // namespace

std::array<std::uint8_t, 12> DefaultEntry(std::uint8_t media_type, const ExtentBytes& boot_image_extent) {
  std::array<std::uint8_t, 12> entry{};
  entry[iso9660::kEntryIndicatorAt] = iso9660::kBootable;
  entry[iso9660::kEntryMediaAt] = media_type;
  entry[iso9660::kEntrySectorCountAt] = 0x01;
  std::copy(boot_image_extent.begin(), boot_image_extent.end(), entry.begin() + iso9660::kEntryLoadRbaAt);
  return entry;
}

RecordHit PlanFindings::BootCatalog() const { return HitOf(catalog_record, catalog_extent); }
RecordHit PlanFindings::BootImage() const { return HitOf(image_record, image_extent); }
std::int64_t PlanFindings::ValidationEndAt() const { return OffsetOf(catalog_scan); }
std::int64_t PlanFindings::DefaultEntryAt() const { return OffsetOf(entry); }
bool PlanFindings::ValidationEntryStartsCatalog() const {
  return end == PlanEnd::kDone && catalog_scan == ValidationEntryEndOf(iso9660::ReadLittle32(catalog_extent));
}

bool PatchPlan::FindBootCatalogRecord() {
  *cells_.scan = kRecordScanStart;
  return FindRecord(image_, kBootCatalogName, *cells_.scan, *cells_.catalog_record, *cells_.catalog_extent);
}

bool PatchPlan::FindBootImageRecord() {
  return FindRecord(image_, kBootImageName, *cells_.scan, *cells_.image_record, *cells_.image_extent);
}

bool PatchPlan::FindValidationEntry() {
  const std::uint32_t sector = iso9660::ReadLittle32(*cells_.catalog_extent);
  *cells_.catalog_scan = static_cast<std::int32_t>(sector);
  const CatalogSearch search = CatalogSearchOf(sector);
  if (search.first_window > kLargestPosition) RaiseError(error::kOverflow);
  // The scan starts before the first window; for sector 0 at -1, whose
  // first read at position 0 is refused.
  *cells_.catalog_scan = static_cast<std::int32_t>(search.first_window - 1);
  return ScanForPattern(image_, kValidationEntryEnd, *cells_.catalog_scan, false,
                        static_cast<ImagePosition>(search.last_window)) == ScanOutcome::kFound;
}

void PatchPlan::PlaceDefaultEntry() {
  const std::int64_t entry = DefaultEntryAfter(*cells_.catalog_scan);
  if (entry > kLargestPosition) RaiseError(error::kOverflow);
  *cells_.entry = static_cast<ImagePosition>(entry);
}

PlanEnd PatchPlan::Run() {
  if (!FindBootCatalogRecord()) return PlanEnd::kNoBootCatalogName;
  if (!FindBootImageRecord()) return PlanEnd::kNoBootImageName;
  const std::uint32_t sector = iso9660::ReadLittle32(*cells_.catalog_extent);
  if (sector == 0 || CatalogSearchOf(sector).first_window + iso9660::kSectorSize > image_.Length())
    return PlanEnd::kCatalogOutside;
  if (!FindValidationEntry()) return PlanEnd::kNoValidationEntry;
  PlaceDefaultEntry();
  return PlanEnd::kDone;
}

PlanFindings RunPlan(ImageFile& image) {
  PlanFindings findings;
  findings.end = PatchPlan(image, findings.Cells()).Run();
  return findings;
}

}  // namespace telvaro
