#pragma once
// Where the help pages are and the "open once while open" rule of F1.
#include <filesystem>
#include <string>

namespace zr3 {

class HelpPages {
 public:
  // The help's first page: <folder>/Service/help/index.htm of the program
  // directory, else of the executable's folder (a program directory given
  // with --home holds configuration, the executable's folder the installed
  // files). Empty when neither has it.
  static std::filesystem::path Locate(const std::filesystem::path& programDir,
                                      const std::filesystem::path& executableDir);

  // Start-up: remember where the help is (empty: not found).
  void SetIndex(std::filesystem::path index) { index_ = std::move(index); }
  bool Found() const { return !index_.empty(); }
  const std::filesystem::path& Index() const { return index_; }

  enum class Action { kNothing, kOpen, kReportError };
  // F1 / "Справка...": nothing when the help was not found at start-up or a
  // help viewer opened earlier is still open; an error (with the system's
  // text in *error) when the first page cannot be read now.
  Action OnHelpCommand(bool viewerOpen, std::string* error) const;

 private:
  std::filesystem::path index_;
};

}  // namespace zr3
