/*
 * Finds the help's first page and decides for each help request whether to open it, do nothing or
 * report an error.
 */
#include "windows/HelpPages.h"

#include <cerrno>
#include <fstream>

#include "app/FileHelpers.h"

namespace zr3 {

std::filesystem::path HelpPages::Locate(const std::filesystem::path& programDir,
                                        const std::filesystem::path& executableDir) {
  for (const auto& dir : {programDir, executableDir}) {
    // An empty folder would give a relative path, looked up in the current directory.
    if (dir.empty()) continue;
    const auto index = dir / "Service" / "help" / "index.htm";
    if (FileExists(index)) return index;
  }
  return {};
}

HelpPages::Action HelpPages::OnHelpCommand(bool viewerOpen, std::string* error) const {
  if (!Found() || viewerOpen) return Action::kNothing;
  std::ifstream f(index_, std::ios::binary);
  if (!f) {
    if (error) *error = SystemErrorText(errno ? errno : ENOENT);
    return Action::kReportError;
  }
  return Action::kOpen;
}

}  // namespace zr3
