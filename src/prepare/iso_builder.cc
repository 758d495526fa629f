// SPDX-License-Identifier: MIT
#include "prepare/iso_builder.h"

#include <array>
#include <optional>
#include <string_view>

#include "prepare/refusal.h"

namespace telvaro::prepare {

// Picks an installed ISO builder, composes its command line and filters what it printed. The
// chosen name travels with the path because the argument vector depends on the name, while the
// path only becomes argv[0]. With no request the order of kBuilders decides; with one, no other
// builder stands in for it.
IsoBuilder ChooseIsoBuilder(Programs& programs, const std::string& requested) {
  static constexpr std::array<const char*, 3> kBuilders{"xorriso", "genisoimage", "mkisofs"};
  if (requested.empty()) {
    for (const char* name : kBuilders)
      if (std::optional<std::string> path = programs.Find(name)) return {name, *path};
    Refuse("no ISO builder found: install xorriso, genisoimage or mkisofs (Debian: apt-get install xorriso)");
  }
  bool known = false;
  for (const char* name : kBuilders) known = known || requested == name;
  // Checked before the search, so a path such as /opt/xorriso is wrong usage even if it could be
  // run.
  if (!known) Refuse("--tool takes xorriso, genisoimage or mkisofs, not '" + requested + "'", kWrongUsage);
  if (std::optional<std::string> path = programs.Find(requested)) return {requested, *path};
  Refuse(requested +
         " not found; install it or pick another builder with --tool (Debian: apt-get install xorriso or "
         "genisoimage)");
}

std::vector<std::string> IsoBuilderArguments(const IsoBuilder& builder, const BuildPlan& plan) {
  std::vector<std::string> argv{builder.path};
  // xorriso looks at its writing once a pacifier interval, 1 s unless told:
  // the end of the image waits for the next look, up to a second more than
  // the work itself. At 0.1 s the wait is a tenth of that.
  if (builder.name == "xorriso") argv.insert(argv.end(), {"-pacifier", "interval=0.1", "-as", "mkisofs"});
  argv.insert(argv.end(), {"-quiet", "-input-charset", "utf-8", "-J", "-joliet-long", "-r", "-c", "BOOTCAT.BIN", "-b",
                           "OSBOOT.IMG"});
  // Applies to the boot entry that -b opened, so it has to come before -eltorito-alt-boot starts
  // the next one.
  if (plan.hard_disk) argv.push_back("-hard-disk-boot");
  if (plan.efi) argv.insert(argv.end(), {"-eltorito-alt-boot", "-e", "EFIBOOT.IMG", "-no-emul-boot"});
  argv.insert(argv.end(), {"-o", plan.output, plan.root, plan.folder});
  return argv;
}

std::string IsoBuilderMessages(const std::string& messages) {
  std::string kept;
  for (std::size_t start = 0; start < messages.size();) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    const std::string_view line = std::string_view(messages).substr(start, end - start);
    // Without a final line end this becomes size + 1, which still ends the loop; the last line is
    // kept and gains a line end.
    start = end + 1;
    if (line.empty() || line.starts_with("xorriso : NOTE : Local character set is now assumed")) continue;
    if (line.starts_with("xorriso ") && line.find(" : RockRidge filesystem manipulator") != std::string::npos) continue;
    kept.append(line).append("\n");
  }
  return kept;
}

}  // namespace telvaro::prepare
