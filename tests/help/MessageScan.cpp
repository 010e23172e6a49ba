#include "help/MessageScan.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace zr3::help {

namespace {

bool HasCyrillic(const std::string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xD0 || c == 0xD1) return true;
  }
  return false;
}

// Quotes written either way count as one; runs of blanks as one blank.
std::string Normalize(std::string s) {
  auto replaceAll = [&s](const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
      s.replace(p, from.size(), to);
  };
  replaceAll("«", "\"");
  replaceAll("»", "\"");
  replaceAll("&laquo;", "\"");
  replaceAll("&raquo;", "\"");
  replaceAll("&quot;", "\"");
  replaceAll("&nbsp;", " ");
  replaceAll("&lt;", "<");
  replaceAll("&gt;", ">");
  replaceAll("&amp;", "&");
  std::string out;
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Trim(const std::string& s, const char* chars) {
  const auto b = s.find_first_not_of(chars);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

int LetterWords(const std::string& s) {
  int words = 0;
  bool inWord = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool letter = std::isalpha(c) || c >= 0x80;
    if (letter && !inWord) ++words;
    inWord = letter || (inWord && (c == '-' || std::isdigit(c)));
  }
  return words;
}

const char* const kMarkers[] = {"OnMessageBox(",  "ShowAppMessageBox(",
                                "ShowMessage(",   "ShowInformation(",
                                "AskModal(",      "Ask(",
                                "Question{",      "Fail(",
                                "error =",        "error=",
                                "why =",          "refusal",
                                "Refuse",         "Message(",
                                "\"error: ",      "std::cerr",
                                "Error(",         "Message",
                                "OnStatus(",      "OnOperation(",
                                "OnControlText(", "constexpr"};

bool MessageLine(const std::string& line) {
  for (const char* m : kMarkers)
    if (line.find(m) != std::string::npos) return true;
  return false;
}

}  // namespace

std::vector<SourceText> ScanSource(const std::string& file, const std::string& code) {
  std::vector<std::string> lines;
  {
    std::istringstream in(code);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::vector<SourceText> out;
  const size_t n = code.size();
  size_t i = 0;
  int line = 1;
  auto skipBlankAndComments = [&](size_t p, int* ln) {
    for (;;) {
      while (p < n && std::isspace(static_cast<unsigned char>(code[p]))) {
        if (code[p] == '\n') ++*ln;
        ++p;
      }
      if (p + 1 < n && code[p] == '/' && code[p + 1] == '/') {
        while (p < n && code[p] != '\n') ++p;
      } else if (p + 1 < n && code[p] == '/' && code[p + 1] == '*') {
        p += 2;
        while (p + 1 < n && !(code[p] == '*' && code[p + 1] == '/')) {
          if (code[p] == '\n') ++*ln;
          ++p;
        }
        p += 2;
      } else {
        return p;
      }
    }
  };
  // One literal at code[p] == '"' (or R"delim( ... )delim"); returns past it.
  auto readLiteral = [&](size_t p, bool raw, std::string* text, int* ln) {
    if (raw) {
      const size_t open = code.find('(', p);
      const std::string delim = ")" + code.substr(p + 1, open - p - 1) + "\"";
      const size_t close = code.find(delim, open);
      const size_t end = close == std::string::npos ? n : close;
      *text += code.substr(open + 1, end - open - 1);
      *ln += static_cast<int>(std::count(code.begin() + p, code.begin() + end, '\n'));
      return std::min(n, end + delim.size());
    }
    ++p;
    while (p < n && code[p] != '"') {
      if (code[p] == '\\' && p + 1 < n) {
        const char e = code[p + 1];
        *text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        p += 2;
        continue;
      }
      if (code[p] == '\n') ++*ln;
      *text += code[p++];
    }
    return p + 1;
  };
  while (i < n) {
    const char c = code[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && (code[i + 1] == '/' || code[i + 1] == '*')) {
      i = skipBlankAndComments(i, &line);
    } else if (c == '\'') {
      // A digit separator (1'000) or a character literal.
      if (i > 0 && std::isalnum(static_cast<unsigned char>(code[i - 1]))) {
        ++i;
        continue;
      }
      ++i;
      while (i < n && code[i] != '\'' && code[i] != '\n') i += code[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '"' || (c == 'R' && i + 1 < n && code[i + 1] == '"' &&
                            (i == 0 || !std::isalnum(static_cast<unsigned char>(code[i - 1]))))) {
      const int startLine = line;
      std::string text;
      size_t p = i;
      for (;;) {
        const bool raw = code[p] == 'R';
        p = readLiteral(raw ? p + 1 : p, raw, &text, &line);
        int ln = line;
        size_t q = skipBlankAndComments(p, &ln);
        if (q + 2 < n && code.compare(q, 2, "u8") == 0 && code[q + 2] == '"') q += 2;
        if (q < n && code[q] == '"') {
          line = ln;
          p = q;
          continue;
        }
        break;
      }
      i = p;
      if (!HasCyrillic(text)) continue;
      const std::string norm = Normalize(text);
      const std::string tail = Trim(norm, " \"");
      const bool sentence = !tail.empty() && (tail.back() == '!' || tail.back() == '?');
      std::string context = lines[startLine - 1];
      if (startLine >= 2) context += lines[startLine - 2];
      if (!sentence && !MessageLine(context)) continue;
      if (!sentence && LetterWords(norm) < 2) continue;
      out.push_back({file, startLine, norm});
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<SourceText> ScanSourceTree(const std::filesystem::path& dir) {
  std::vector<SourceText> out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream code;
    code << in.rdbuf();
    auto texts = ScanSource(std::filesystem::relative(f, dir.parent_path()).string(), code.str());
    out.insert(out.end(), texts.begin(), texts.end());
  }
  return out;
}

std::vector<std::string> ManualMessages(const std::string& html) {
  static const std::regex element(R"(<(\w+)[^>]*\bclass="msg"[^>]*>([\s\S]*?)</\1>)");
  static const std::regex var(R"(<var>[\s\S]*?</var>)");
  static const std::regex tag(R"(<[^>]*>)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), element);
       it != std::sregex_iterator(); ++it) {
    std::string inner = (*it)[2].str();
    inner = std::regex_replace(inner, var, "\x01");
    inner = std::regex_replace(inner, tag, "");
    out.push_back(Normalize(inner));
  }
  return out;
}

bool Covered(const std::string& programText, const std::vector<std::string>& manual) {
  static const std::regex placeholder(R"(%[-+ #0]*\d*(?:\.\d+)?(?:ll|l|h|z)?[diouxXfFeEgGsc])");
  std::vector<std::string> pieces;
  std::string text = programText;
  for (size_t p = 0; (p = text.find("%%", p)) != std::string::npos; ++p) text.replace(p, 2, "%");
  for (auto it = std::sregex_token_iterator(text.begin(), text.end(), placeholder, -1);
       it != std::sregex_token_iterator(); ++it) {
    const std::string piece = Trim(it->str(), " \"");
    if (LetterWords(piece) > 0) pieces.push_back(piece);
  }
  if (pieces.empty()) return true;
  for (const auto& m : manual) {
    size_t at = 0;
    bool all = true;
    for (const auto& piece : pieces) {
      const size_t found = m.find(piece, at);
      if (found == std::string::npos) {
        all = false;
        break;
      }
      at = found + piece.size();
    }
    if (all) return true;
  }
  return false;
}

}  // namespace zr3::help
