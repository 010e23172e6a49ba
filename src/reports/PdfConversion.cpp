#include "reports/PdfConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "app/ChildProcess.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPdfBytes = size_t{1} << 30;

bool IsPdfSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

// The largest /Count of a dictionary holding /Type /Pages (the root of the
// page tree counts every page); -1 when there is none. A dictionary is
// looked for within 64 KiB either side, so no file costs more than that per
// occurrence.
int PageTreeCount(std::string_view pdf) {
  int best = -1;
  for (size_t at = pdf.find("/Type"); at != std::string_view::npos;
       at = pdf.find("/Type", at + 5)) {
    size_t v = at + 5;
    while (v < pdf.size() && IsPdfSpace(pdf[v])) ++v;
    if (pdf.substr(v, 6) != "/Pages" ||
        (v + 6 < pdf.size() && std::isalnum(static_cast<unsigned char>(pdf[v + 6]))))
      continue;
    // The dictionary around it: back to its "<<", forward to the matching ">>".
    size_t begin = std::string_view::npos;
    for (size_t i = at, depth = 0; i-- > 0 && i + 1 < pdf.size();) {
      if (pdf[i] == '>' && pdf[i + 1] == '>') ++depth;
      if (pdf[i] == '<' && pdf[i + 1] == '<') {
        if (depth == 0) {
          begin = i;
          break;
        }
        --depth;
      }
      if (at - i > 65536) break;
    }
    if (begin == std::string_view::npos) continue;
    size_t end = std::string_view::npos;
    for (size_t i = begin + 2, depth = 0; i + 1 < pdf.size() && i - begin < 65536; ++i) {
      if (pdf[i] == '<' && pdf[i + 1] == '<') {
        ++depth;
        ++i;
      } else if (pdf[i] == '>' && pdf[i + 1] == '>') {
        if (depth == 0) {
          end = i;
          break;
        }
        --depth;
        ++i;
      }
    }
    if (end == std::string_view::npos) continue;
    const std::string_view dict = pdf.substr(begin, end - begin);
    const size_t count = dict.find("/Count");
    if (count == std::string_view::npos) continue;
    size_t d = count + 6;
    while (d < dict.size() && IsPdfSpace(dict[d])) ++d;
    long n = 0;
    bool digits = false;
    while (d < dict.size() && std::isdigit(static_cast<unsigned char>(dict[d])) && n < 1000000) {
      n = n * 10 + (dict[d++] - '0');
      digits = true;
    }
    if (digits && n > best) best = static_cast<int>(n);
  }
  return best;
}

// Reads a regular file whole; a pipe, a device or a folder is refused
// without blocking on it.
int ReadRegularFile(const fs::path& path, std::string& bytes, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return e;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return EFBIG;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > limit) {
      ::close(fd);
      return EFBIG;
    }
  }
  ::close(fd);
  return 0;
}

// The converter's copy of a source: a regular file only (a pipe would block
// the copy, a device never ends), copied in the kernel where it can be.
int CopyRegularFile(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(in);
    return e;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int err = 0;
  bool kernel = true;
  char buf[65536];
  for (;;) {
    ssize_t n = -1;
    if (kernel) {
      n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      n = ::read(in, buf, sizeof buf);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) {
            n = -1;
            break;
          }
          done += w;
        }
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(target.c_str());
  return err;
}

std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.find_last_of('\n');
  if (nl != std::string::npos) text.erase(0, nl + 1);
  if (text.size() > 300) text.resize(300);
  return text;
}

std::string SourceError(const fs::path& source, int e) {
  if (e == EINVAL) return gFormat("%s: не обычный файл", source.string().c_str());
  return gFormat("%s: %s", source.string().c_str(), SystemErrorText(e).c_str());
}

std::string ProgramName(const fs::path& program) { return program.filename().string(); }

// The converter's verdict and the checked file: the destination replaced.
PdfResult Deliver(const fs::path& output, const fs::path& destination) {
  std::string bytes;
  if (ReadRegularFile(output, bytes, kMaxPdfBytes) != 0 || !IsCompletePdf(bytes))
    return {false, "конвертер не записал полный PDF-файл"};
  if (const int e = WriteFileAtomically(destination, bytes); e != 0)
    return {false, gFormat("%s: %s", destination.string().c_str(), SystemErrorText(e).c_str())};
  return {true, {}};
}

}  // namespace

bool IsCompletePdf(std::string_view pdf, int* pages) {
  if (pages) *pages = 0;
  if (pdf.substr(0, 5) != "%PDF-") return false;
  // "%%EOF" ends the file (trailing white space allowed).
  size_t end = pdf.size();
  while (end > 0 && IsPdfSpace(pdf[end - 1])) --end;
  if (end < 5 || pdf.substr(end - 5, 5) != "%%EOF") return false;
  const size_t startxref = pdf.rfind("startxref", end - 5);
  if (startxref == std::string_view::npos || end - startxref > 64) return false;
  size_t d = startxref + 9;
  while (d < end && IsPdfSpace(pdf[d])) ++d;
  uint64_t offset = 0;
  bool digits = false;
  while (d < end && std::isdigit(static_cast<unsigned char>(pdf[d])) && offset < pdf.size()) {
    offset = offset * 10 + static_cast<uint64_t>(pdf[d++] - '0');
    digits = true;
  }
  if (!digits || offset == 0 || offset >= startxref) return false;
  // There a cross-reference table or a cross-reference stream object begins.
  const std::string_view at = pdf.substr(offset, 32);
  if (at.substr(0, 4) != "xref" && !(std::isdigit(static_cast<unsigned char>(at[0])) &&
                                     at.find(" obj") != std::string_view::npos))
    return false;
  const int count = PageTreeCount(pdf);
  if (count < 1) return false;
  if (pages) *pages = count;
  return true;
}

bool IsCompletePdfFile(const fs::path& file, int* pages) {
  std::string bytes;
  if (ReadRegularFile(file, bytes, kMaxPdfBytes) != 0) {
    if (pages) *pages = 0;
    return false;
  }
  return IsCompletePdf(bytes, pages);
}

PdfConversion PdfConversion::FindConverters(const fs::path& programDir) {
  PdfConversion pdf(FindHelperProgram(programDir, kHtmlToPdfProgram),
                    FindHelperProgram(programDir, kImageToPdfProgram));
  const int html = ReadSetting(settings::kHtmlToPdfLimit);
  const int image = ReadSetting(settings::kImageToPdfLimit);
  pdf.SetLimits(html > 0 && html < 100000 ? static_cast<uint32_t>(html) * 1000u : kHtmlToPdfLimitMs,
                image > 0 && image < 100000 ? static_cast<uint32_t>(image) * 1000u
                                            : kImageToPdfLimitMs);
  return pdf;
}

PdfConversion::PdfConversion(fs::path htmlConverter, fs::path imageConverter, fs::path tempFolder)
    : html_(std::move(htmlConverter)),
      image_(std::move(imageConverter)),
      temp_(std::move(tempFolder)),
      instance_(static_cast<uint32_t>(::getpid())) {
  if (temp_.empty()) {
    std::error_code ec;
    temp_ = fs::temp_directory_path(ec);
    if (ec) temp_ = "/tmp";
  }
}

void PdfConversion::SetLimits(uint32_t htmlMs, uint32_t imageMs) {
  htmlLimit_ = htmlMs;
  imageLimit_ = imageMs;
}

std::string PdfConversion::NextBaseName() { return gFormat("%.8X_%d", instance_, counter_++); }

fs::path PdfConversion::UniqueTempName(const std::string& base,
                                       const std::string& extension) const {
  for (int i = 0; i < 1000; ++i) {
    std::string name = base;
    if (i > 0) name += gFormat("(%d)", i);
    name += "." + extension;
    const fs::path candidate = temp_ / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return {};
}

fs::path PdfConversion::MakeWorkFolder() const {
  std::string pattern = (temp_ / gFormat("zr3-pdf-%.8X-XXXXXX", instance_)).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

PdfResult PdfConversion::RunOne(PdfSource kind, const fs::path& input, const fs::path& output,
                                const fs::path& destination) {
  const fs::path& converter = kind == PdfSource::kHtml ? html_ : image_;
  ChildOptions options;
  options.timeoutMs = LimitMs(kind);
  options.captureErrors = true;
  const ChildOutcome r = RunChildProcess(converter, {input.string(), output.string()}, options);
  if (!r.Succeeded()) {
    std::string message = ProgramName(converter) + ": " + r.Problem(options.timeoutMs);
    if (const std::string said = LastLine(r.errorText); !said.empty() && !r.timedOut)
      message += " (" + said + ")";
    return {false, message};
  }
  return Deliver(output, destination);
}

PdfResult PdfConversion::ConvertToPdf(PdfSource kind, const fs::path& source,
                                      const fs::path& destination) {
  const std::vector<PdfResult> r = [&] {
    const fs::path& converter = kind == PdfSource::kHtml ? html_ : image_;
    if (converter.empty())
      return std::vector<PdfResult>{
          {false, gFormat("программа %s не найдена",
                          kind == PdfSource::kHtml ? kHtmlToPdfProgram : kImageToPdfProgram)}};
    const fs::path work = MakeWorkFolder();
    if (work.empty())
      return std::vector<PdfResult>{
          {false, gFormat("%s: %s", temp_.string().c_str(), SystemErrorText(errno).c_str())}};
    const fs::path input = work / (NextBaseName() + (kind == PdfSource::kHtml ? ".htm" : ".bmp"));
    const fs::path output = work / (NextBaseName() + ".pdf");
    std::vector<PdfResult> one(1);
    if (const int e = CopyRegularFile(source, input); e != 0)
      one[0] = {false, SourceError(source, e)};
    else
      one[0] = RunOne(kind, input, output, destination);
    std::error_code ec;
    fs::remove_all(work, ec);
    return one;
  }();
  return r.front();
}

std::vector<PdfResult> PdfConversion::ConvertBatch(PdfSource kind,
                                                   const std::vector<PdfJob>& jobs) {
  std::vector<PdfResult> results(jobs.size());
  if (jobs.empty()) return results;
  const fs::path& converter = kind == PdfSource::kHtml ? html_ : image_;
  if (converter.empty()) {
    for (PdfResult& r : results)
      r = {false, gFormat("программа %s не найдена",
                          kind == PdfSource::kHtml ? kHtmlToPdfProgram : kImageToPdfProgram)};
    return results;
  }
  const fs::path work = MakeWorkFolder();
  if (work.empty()) {
    const std::string why =
        gFormat("%s: %s", temp_.string().c_str(), SystemErrorText(errno).c_str());
    for (PdfResult& r : results) r = {false, why};
    return results;
  }

  struct Pending {
    size_t job;
    fs::path input, output;
  };
  std::vector<Pending> pending;
  for (size_t i = 0; i < jobs.size(); ++i) {
    Pending p{i, work / (NextBaseName() + (kind == PdfSource::kHtml ? ".htm" : ".bmp")),
              work / (NextBaseName() + ".pdf")};
    if (const int e = CopyRegularFile(jobs[i].source, p.input); e != 0)
      results[i] = {false, SourceError(jobs[i].source, e)};
    else
      pending.push_back(std::move(p));
  }

  if (!pending.empty()) {
    // One process for all: "--limit S" and the pairs; it answers a line per
    // pair on its standard output, "ok N" or "error N: reason" (N from 1).
    const uint32_t limit = LimitMs(kind);
    std::vector<std::string> arguments{"--limit", gFormat("%u", (limit + 999) / 1000)};
    for (const Pending& p : pending) {
      arguments.push_back(p.input.string());
      arguments.push_back(p.output.string());
    }
    ChildOptions options;
    // Every file has its own limit inside the converter; the process as a
    // whole gets all of them and one more for its start.
    options.timeoutMs = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{limit} * (pending.size() + 1), UINT32_MAX));
    options.captureErrors = true;
    options.captureOutput = true;
    const ChildOutcome run = RunChildProcess(converter, arguments, options);

    std::map<size_t, std::string> answers;  // index from 1 -> "" for ok, else the reason
    size_t from = 0;
    const std::string& said = run.outputText;
    while (from < said.size()) {
      size_t nl = said.find('\n', from);
      if (nl == std::string::npos) break;  // a line cut off counts for nothing
      const std::string line = said.substr(from, nl - from);
      from = nl + 1;
      unsigned long n = 0;
      char* end = nullptr;
      if (line.rfind("ok ", 0) == 0) {
        n = std::strtoul(line.c_str() + 3, &end, 10);
        if (end && *end == 0) answers[n] = "";
      } else if (line.rfind("error ", 0) == 0) {
        n = std::strtoul(line.c_str() + 6, &end, 10);
        if (end && *end == ':') {
          std::string why = end + 1;
          while (!why.empty() && why.front() == ' ') why.erase(0, 1);
          answers[n] = why.empty() ? "ошибка" : why;
        }
      }
    }
    // Ended by itself and answered for itself: its verdicts stand. Else
    // what it had finished stands, and the rest gets a process of its own.
    const bool clean =
        run.finished && !run.leftChildren && (run.exitCode == 0 || run.exitCode == 1);
    for (size_t k = 0; k < pending.size(); ++k) {
      const Pending& p = pending[k];
      const auto answer = answers.find(k + 1);
      if (answer != answers.end() && answer->second.empty()) {
        results[p.job] = Deliver(p.output, jobs[p.job].destination);
      } else if (answer != answers.end() && clean) {
        results[p.job] = {false, ProgramName(converter) + ": " + answer->second};
      } else if (clean) {
        std::string why = run.exitCode != 0 ? run.Problem(options.timeoutMs) : "нет ответа о файле";
        if (const std::string last = LastLine(run.errorText); !last.empty())
          why += " (" + last + ")";
        results[p.job] = {false, ProgramName(converter) + ": " + why};
      } else {
        std::error_code ec;
        fs::remove(p.output, ec);
        results[p.job] = RunOne(kind, p.input, p.output, jobs[p.job].destination);
      }
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return results;
}

}  // namespace zr3
