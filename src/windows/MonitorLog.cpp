#include "windows/MonitorLog.h"

namespace zr3 {

size_t MonitorLog::Append(const std::string& text) {
  std::string body = text;
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
    body.resize(body.size() - 2);
  else if (!body.empty() && body.back() == '\n')
    body.pop_back();
  size_t removed = 0;
  size_t start = 0;
  while (true) {
    size_t end = body.find('\n', start);
    std::string line =
        body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (ControlLineCount() > kMaxLineCount) {
      lines_.pop_front();
      ++removed;
    }
    lines_.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return removed;
}

std::string MonitorLog::Text() const {
  std::string out;
  for (const std::string& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool MonitorLog::SaveTarget(const std::string& chosen, std::filesystem::path* target,
                            std::string* message) {
  const size_t slash = chosen.find_last_of('/');
  if (slash == std::string::npos) {
    if (message) *message = "Ошибка выполнения!";
    return false;
  }
  const std::string folder = chosen.substr(0, slash);
  std::string name = chosen.substr(slash + 1);
  // Searches from the start after each removal: "a.txt.txt" becomes "a", then "a.txt".
  for (size_t p; (p = name.find(".txt")) != std::string::npos;) name.erase(p, 4);
  name += ".txt";
  if (target) *target = std::filesystem::path(folder.empty() ? "/" : folder) / name;
  return true;
}

}  // namespace zr3
