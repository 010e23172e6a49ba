#pragma once
// Where the help pages are, which page belongs to which window, the search
// through the pages, and the "open once while open" rule of F1.
#include <filesystem>
#include <string>
#include <vector>

namespace zr3 {

class HelpPages {
 public:
  // The help's first page: <folder>/Service/help/index.htm of the program
  // directory, else of the executable's folder (a program directory given
  // with --home holds configuration, the executable's folder the installed
  // files). Empty when neither has it.
  static std::filesystem::path Locate(const std::filesystem::path& programDir,
                                      const std::filesystem::path& executableDir);

  // The page (file name, maybe with "#anchor") that describes a window or
  // dialog, by its object name; empty for a window without a page of its own.
  static std::string PageFor(const std::string& windowName);
  // Every window name PageFor knows, with its page.
  struct WindowPage {
    const char* window;
    const char* page;
  };
  static const std::vector<WindowPage>& WindowPages();

  // The pages of `folder` (Windows-1251 .htm files) that hold every word of
  // `query` (case does not matter), most occurrences first.
  struct Hit {
    std::string file;   // file name in the folder
    std::string title;  // the page's <title>, UTF-8
    int count = 0;      // occurrences of the words
  };
  static std::vector<Hit> Search(const std::filesystem::path& folder, const std::string& query);

  // The message page entry that describes a message as shown (its values
  // filled in): the page's file name and the entry's first words, to be
  // marked on the page. Empty file when no entry matches.
  struct MessageEntry {
    std::string file;
    std::string words;
  };
  static MessageEntry FindMessage(const std::filesystem::path& folder, const std::string& shown);

  // Start-up: remember where the help is (empty: not found).
  void SetIndex(std::filesystem::path index) { index_ = std::move(index); }
  bool Found() const { return !index_.empty(); }
  const std::filesystem::path& Index() const { return index_; }
  std::filesystem::path Folder() const { return index_.parent_path(); }

  enum class Action { kNothing, kOpen, kReportError };
  // F1 / "Справка...": nothing when the help was not found at start-up or a
  // help viewer opened earlier is still open; an error (with the system's
  // text in *error) when the first page cannot be read now.
  Action OnHelpCommand(bool viewerOpen, std::string* error) const;

 private:
  std::filesystem::path index_;
};

}  // namespace zr3
