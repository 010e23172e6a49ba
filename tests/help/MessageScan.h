#pragma once
// The message texts of the program's sources and of the manual's message
// pages, and whether the manual has a text.
#include <filesystem>
#include <string>
#include <vector>

namespace zr3::help {

struct SourceText {
  std::string file;  // as given to ScanSource
  int line = 0;
  std::string text;  // escapes decoded, adjacent literals joined
};

// The string literals of one C++ source that look like messages to the
// operator: Russian texts ending in "!" or "?", or written on a line (or
// the line after one) that shows, asks, refuses, reports an error, sets a
// status text or names a constant.
// Comments are skipped; single words without "!"/"?" (captions, parts of
// a phrase) are left out.
std::vector<SourceText> ScanSource(const std::string& file, const std::string& code);

// Every such text in the .cpp and .h files under `dir`.
std::vector<SourceText> ScanSourceTree(const std::filesystem::path& dir);

// The texts of the elements with class "msg" in an HTML page (UTF-8);
// <var>…</var> stands for a value the program puts in.
std::vector<std::string> ManualMessages(const std::string& html);

// True when one manual text holds the program's text: every constant piece
// of it (between printf placeholders) in order.
bool Covered(const std::string& programText, const std::vector<std::string>& manual);

}  // namespace zr3::help
