#include "patch/boot_record.h"

#include <span>

#include "core/break_flag.h"

namespace telvaro {

const std::array<std::uint8_t, 71> kBootRecordTemplate{
    0,                                                   // boot record indicator
    'C', 'D', '0', '0', '1',                             // standard identifier
    1,                                                   // descriptor version
    'E', 'L', ' ', 'T', 'O', 'R', 'I', 'T', 'O', ' ',    // boot system identifier,
    'S', 'P', 'E', 'C', 'I', 'F', 'I', 'C', 'A', 'T', 'I', 'O', 'N',  // zero padded to 32
};

namespace {

void WriteOneByte(RunState& state, ImageFile& image) {
  CheckBreak();
  image.WriteNext(std::span(reinterpret_cast<const std::uint8_t*>(state.WriteByte.data()), 1));
}

}  // namespace

void WriteBootRecord(RunState& state, ImageFile& image, Console& console) {
  state.TemplateValue = 0;
  state.WriteByte.assign(1, ' ');
  image.SetPosition(kBootRecordStart);
  for (state.ScanPosition = 1; state.ScanPosition <= static_cast<ImagePosition>(kBootRecordTemplate.size());
       ++state.ScanPosition) {
    state.TemplateValue = kBootRecordTemplate[static_cast<std::size_t>(state.ScanPosition - 1)];
    state.WriteByte = std::string(1, static_cast<char>(static_cast<std::uint8_t>(state.TemplateValue)));
    WriteOneByte(state, image);
  }
  CheckBreak();
  image.WriteNext(state.BootCatalogExtent);
  console.WriteLine("Patched EL TORITO SPECIFICATION");
}

void ZeroFillBootRecord(RunState& state, ImageFile& image, Console& console) {
  state.WriteByte = std::string(1, '\0');
  image.SetPosition(kZeroFillStart);
  for (state.ScanPosition = kZeroFillStart; state.ScanPosition <= kBootRecordEnd; ++state.ScanPosition)
    WriteOneByte(state, image);
  console.WriteLine("Patched Sector 17");
}

}  // namespace telvaro
