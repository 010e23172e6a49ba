#include "console/FrontEndOptions.h"

#include <algorithm>

namespace zr3 {

namespace {

// "--name VALUE" or "--name=VALUE"; true when args[i] is that option.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
               std::string& value, std::string* error, bool& failed) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      failed = true;
      if (error) *error = "option " + name + " needs a value";
      return true;
    }
    value = args[++i];
    return true;
  }
  if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    if (value.empty()) {
      failed = true;
      if (error) *error = "option " + name + " needs a value";
    }
    return true;
  }
  return false;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ParseFrontEndArgs(const std::vector<std::string>& args, FrontEndOptions& o,
                       std::string* error) {
  o = FrontEndOptions{};
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    o.help = true;
    return true;
  }
  if (std::find(args.begin(), args.end(), "--headless") == args.end()) return true;

  size_t i = 0;
  // Options of the program, up to the command.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool failed = false;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--otk") {
      o.otk = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (TakeValue(args, i, "--home", o.home, error, failed) ||
               TakeValue(args, i, "--verifier", o.verifier, error, failed) ||
               TakeValue(args, i, "--log", o.logFile, error, failed)) {
      if (failed) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(error, "unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= args.size()) return Fail(error, "no command given");

  const std::string cmd = args[i++];
  auto positional = [&](std::string& out, const char* what) {
    if (i >= args.size() || (args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-'))
      return Fail(error, cmd + " needs " + what);
    out = args[i++];
    if (out.empty()) return Fail(error, cmd + " needs " + what);
    return true;
  };
  if (cmd == "verify") {
    o.command = FrontEndCommand::kVerify;
    for (; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--simulate") {
        o.simulate = true;
        o.scenario.clear();
      } else if (a.rfind("--simulate=", 0) == 0) {
        o.simulate = true;
        o.scenario = a.substr(11);
        if (o.scenario.empty()) return Fail(error, "--simulate= needs a scenario name");
      } else {
        return Fail(error, "unexpected argument " + a + " for verify");
      }
    }
  } else if (cmd == "import") {
    o.command = FrontEndCommand::kImport;
    if (!positional(o.file, "a file")) return false;
  } else if (cmd == "protocol") {
    o.command = FrontEndCommand::kProtocol;
    if (!positional(o.serial, "a serial number")) return false;
    for (; i < args.size(); ++i) {
      bool failed = false;
      if (TakeValue(args, i, "--out", o.out, error, failed)) {
        if (failed) return false;
      } else {
        return Fail(error, "unexpected argument " + args[i] + " for protocol");
      }
    }
  } else if (cmd == "passports") {
    o.command = FrontEndCommand::kPassports;
    if (!ParsePassportsArgs(args, i, o.passports, error)) return false;
    i = args.size();
  } else if (cmd == "sheet") {
    o.command = FrontEndCommand::kSheet;
    if (!positional(o.serial, "a serial number")) return false;
  } else {
    return Fail(error, "unknown command " + cmd);
  }
  if (i < args.size()) return Fail(error, "unexpected argument " + args[i]);
  return true;
}

std::string FrontEndUsage() {
  return "usage: zr3-vestora --headless [--home DIR] [--otk] [--yes] [--verifier NAME] "
         "[--log FILE] COMMAND\n"
         "  verify [--simulate[=SCENARIO]]   one verification run with the configured stand port "
         "and USB calculator;\n"
         "                                   --simulate: the in-process simulators on the virtual "
         "clock instead\n"
         "  import FILE                      merge another results file (.sqlite or a legacy "
         ".mdb) into the results file\n"
         "  protocol SERIAL [--out FILE]     the protocol page of the newest record of SERIAL\n"
         "  sheet SERIAL                     the acceptance sheet of SERIAL as text\n" +
         PassportsUsage() +
         "\n"
         "  --home DIR       folder of settings.ini, Versions.txt, Parameters.txt, the results "
         "file and Report.htm\n"
         "                   (default: the program's folder)\n"
         "  --otk            acceptance-control mode\n"
         "  --yes            answer every question Yes (questions and prompts are logged)\n"
         "  --verifier NAME  the verifier of this run (default: the stored choice)\n"
         "  --log FILE       append the log lines to FILE (Windows-1251)\n"
         "Without --headless the program opens its window.\n";
}

}  // namespace zr3
