// SPDX-License-Identifier: MIT
#include "patch/boot_record.h"

#include <algorithm>
#include <span>
#include <string>

#include "core/break_flag.h"
#include "core/raised_error.h"
#include "patch/patch_plan.h"

namespace telvaro {

namespace {

constexpr ImagePosition kTemplateSteps = static_cast<ImagePosition>(kBootRecordTemplate.size());

// The values a write of template byte `step` (1 to 71) shows in a report.
void AtTemplateStep(RunState& state, ImagePosition step) {
  state.ScanPosition = step;
  state.TemplateValue = kBootRecordTemplate[static_cast<std::size_t>(step - 1)];
  state.WriteByte = std::string(1, static_cast<char>(static_cast<std::uint8_t>(state.TemplateValue)));
}

void WriteOneByte(RunState& state, ImageFile& image) {
  CheckBreak();
  image.WriteNext(std::span(reinterpret_cast<const std::uint8_t*>(state.WriteByte.data()), 1));
}

}  // namespace

void WriteBootRecord(RunState& state, ImageFile& image, Console& console) {
  state.TemplateValue = 0;
  state.WriteByte.assign(1, ' ');
  image.SetPosition(kBootRecordStart);
  std::array<std::uint8_t, kBootRecordTemplate.size() + 4> record{};
  std::copy(kBootRecordTemplate.begin(), kBootRecordTemplate.end(), record.begin());
  std::copy(state.BootCatalogExtent.begin(), state.BootCatalogExtent.end(), record.begin() + kTemplateSteps);
  // The template and the catalog pointer in one write. When it stores
  // fewer bytes, the rest goes out as it would step by step: each template
  // byte by a write of its own, the pointer's bytes by one write. A write
  // that failed is a failure even when the rest then goes out: its number,
  // with the values of its first byte.
  AtTemplateStep(state, 1);
  CheckBreak();
  const PartialWrite first = image.TryWriteNext(record);
  for (ImagePosition step = static_cast<ImagePosition>(first.count) + 1; step <= kTemplateSteps; ++step) {
    AtTemplateStep(state, step);
    WriteOneByte(state, image);
  }
  AtTemplateStep(state, kTemplateSteps);
  state.ScanPosition = kTemplateSteps + 1;
  if (first.count < record.size()) {
    CheckBreak();
    image.WriteNext(std::span(record).subspan(std::max(first.count, kBootRecordTemplate.size())));
  }
  if (first.error != 0) {
    AtTemplateStep(state, 1);
    RaiseError(first.error);
  }
  console.WriteLine("Patched EL TORITO SPECIFICATION");
}

void ZeroFillBootRecord(RunState& state, ImageFile& image, Console& console) {
  state.WriteByte = std::string(1, '\0');
  image.SetPosition(kZeroFillStart);
  // The zeros in one write; when it stores fewer, one write per zero from
  // the first not stored, ScanPosition at the byte being written. A write
  // that failed is a failure even when the rest then goes out: its number,
  // ScanPosition at its first byte.
  const std::array<std::uint8_t, kBootRecordEnd - kZeroFillStart + 1> zeros{};
  state.ScanPosition = kZeroFillStart;
  CheckBreak();
  const PartialWrite first = image.TryWriteNext(zeros);
  for (state.ScanPosition = kZeroFillStart + static_cast<ImagePosition>(first.count);
       state.ScanPosition <= kBootRecordEnd; ++state.ScanPosition)
    WriteOneByte(state, image);
  if (first.error != 0) {
    state.ScanPosition = kZeroFillStart;
    RaiseError(first.error);
  }
  console.WriteLine("Patched Sector 17");
}

}  // namespace telvaro
