#pragma once
// Runs a command-line tool (zbarimg, pdftotext, xmllint, the project's own
// converters) from a test and returns its exit code and output. Header-only:
// only the suites that link Qt use it.
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zr3::test {

struct ToolResult {
  int exitCode = -1;
  bool started = false;
  std::string out;
  std::string err;
};

inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          int timeoutMs = 120000) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  p.start(QString::fromStdString(program), list);
  ToolResult r;
  if (!p.waitForStarted(10000)) return r;
  r.started = true;
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

}  // namespace zr3::test
