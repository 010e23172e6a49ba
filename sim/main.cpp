// zr3-sim: one simulated ZR3 calculator and one simulated ПЛН5 stand sharing
// what the stand feeds, served in real time until SIGINT or SIGTERM. The
// calculator is a simulated HID device socket in --hid-dir (point the
// workstation's ZR3_HID_SIM_DIR there); the stand is a pty whose slave is
// linked at --stand-link (map a COM port to it in "Settings\Ports"), or a TCP
// port as a serial-device server offers it (--stand-tcp; COM<n>=tcp:HOST:PORT).
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/ConfigFiles.h"
#include "app/FileHelpers.h"
#include "sim/Calculator.h"
#include "sim/HidSocketServer.h"
#include "sim/PtyStand.h"
#include "sim/Scenarios.h"
#include "sim/ServedPathLock.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "sim/TcpStand.h"

namespace {

using namespace zr3;
using namespace zr3::sim;

// Exit statuses: 2 when the command line is refused, 1 when start-up fails after it was accepted.
// A stop by signal, --help and --list-scenarios return 0.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char* const kHelp =
    "Использование: zr3-sim --hid-dir КАТАЛОГ (--stand-link ПУТЬ | --stand-tcp [АДРЕС:]ПОРТ)\n"
    "               [параметры]\n"
    "\n"
    "Имитатор тепловычислителя ЗР3 и стенда ПЛН5 для обучения и проверки\n"
    "рабочего места. Работает в реальном времени до SIGINT или SIGTERM.\n"
    "\n"
    "  --hid-dir КАТАЛОГ     каталог сокета имитируемого HID-устройства\n"
    "                        (программа ищет устройства в ZR3_HID_SIM_DIR)\n"
    "  --hid-name ИМЯ        имя файла сокета в каталоге (его USB-порт: HidPath\n"
    "                        станции в settings.ini), по умолчанию zr3-НОМЕР.sock;\n"
    "                        несколько имитаторов в одном каталоге - несколько приборов\n"
    "  --stand-link ПУТЬ     символическая ссылка на псевдотерминал стенда\n"
    "                        (COM-порт в разделе Settings\\Ports)\n"
    "  --stand-tcp [АДРЕС:]ПОРТ\n"
    "                        стенд по TCP, как у сервера последовательных портов\n"
    "                        (COMn=tcp:АДРЕС:ПОРТ в Settings\\Ports); адрес по умолчанию\n"
    "                        127.0.0.1, порт 0: любой свободный; занятый порт: отказ\n"
    "  --model N             код модели 0..5 (0..4 на компактной платформе), по умолчанию 2\n"
    "  --platform СЛОВО      слово платформы, например 0x0500 (ниже 0x0500: компактная)\n"
    "  --firmware СЛОВО      версия встроенного ПО, например 0x0501\n"
    "  --hardware СЛОВО      версия аппаратуры, например 0x0300\n"
    "  --serial N            заводской номер, по умолчанию 10000001\n"
    "  --calibration locked|unlocked\n"
    "                        калибровка заблокирована (по умолчанию) или разрешена\n"
    "  --checksum match|198|none\n"
    "                        с какой суммой совпадает хранимая контрольная сумма\n"
    "                        калибровки (по умолчанию match)\n"
    "  --device-type N       тип прибора, по умолчанию 5890\n"
    "  --scenario ИМЯ        сценарий неисправности прибора или стенда (стенд: имена\n"
    "                        stand-...); можно указать по одному для каждого\n"
    "  --list-scenarios      перечислить сценарии и выйти\n"
    "  --help                эта справка\n"
    "  --version             версия программы\n"
    "\n"
    "Числа принимаются десятичными или шестнадцатеричными (0x...).\n";

// Accepts the text only when all of it is one number within min..max; *out stays untouched
// otherwise. The copy into a string supplies the terminating null that strtoll needs and a
// string_view does not promise.
bool ParseNumber(std::string_view text, long long min, long long max, long long* out) {
  const std::string s(text);
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x0500" gives 1280 and "1280" gives the same.
  const long long v = std::strtoll(s.c_str(), &end, 0);
  // The end check refuses trailing characters, so "12x" fails instead of being read as 12.
  if (errno != 0 || end != s.c_str() + s.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

// Returns the exit status so that main can report and leave in one statement. The message goes to
// stderr, apart from the help and status lines on stdout.
int Usage(const std::string& message) {
  std::fprintf(stderr, "zr3-sim: %s\n(подробности: zr3-sim --help)\n", message.c_str());
  return kExitUsage;
}

void ListScenarios() {
  std::printf("Прибор:\n");
  for (const auto& s : AllScenarios()) std::printf("  %-18s %s\n", s.name, s.description);
  std::printf("Стенд:\n");
  for (const auto& s : AllStandFaults()) std::printf("  %-18s %s\n", s.name, s.description);
}

}  // namespace

int main(int argc, char** argv) {
  CalculatorOptions calc;
  StandFault standFault = StandFault::kNone;
  bool calcScenarioGiven = false, standScenarioGiven = false;
  std::string hidDir, hidName, standLink, standTcpAddress;
  uint16_t standTcpPort = 0;
  bool standTcp = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(zr3::VersionText("zr3-sim").c_str(), stdout);
      return 0;
    }
    if (arg == "--list-scenarios") {
      ListScenarios();
      return 0;
    }
    static const std::string_view kWithValue[] = {"--hid-dir",     "--hid-name", "--stand-link",
                                                  "--stand-tcp",   "--model",    "--platform",
                                                  "--firmware",    "--hardware", "--serial",
                                                  "--calibration", "--checksum", "--device-type",
                                                  "--scenario"};
    bool known = false;
    for (std::string_view k : kWithValue) known = known || arg == k;
    if (!known) return Usage("неизвестный параметр: " + std::string(arg));
    if (i + 1 >= argc) return Usage("нет значения у " + std::string(arg));
    const std::string_view value = argv[++i];
    long long n = 0;
    if (arg == "--hid-dir") {
      hidDir = value;
    } else if (arg == "--hid-name") {
      // A file directly in the folder: the workstation looks nowhere else.
      if (value.empty() || value == "." || value == ".." ||
          value.find('/') != std::string_view::npos)
        return Usage("--hid-name: имя файла без каталога");
      hidName = value;
    } else if (arg == "--stand-link") {
      standLink = value;
    } else if (arg == "--stand-tcp") {
      if (!ParseStandTcp(std::string(value), &standTcpAddress, &standTcpPort))
        return Usage("--stand-tcp: [IPv4-адрес:]порт 0..65535");
      standTcp = true;
    } else if (arg == "--model") {
      if (!ParseNumber(value, 0, 5, &n)) return Usage("код модели должен быть 0..5");
      calc.model = static_cast<int>(n);
    } else if (arg == "--platform" || arg == "--firmware" || arg == "--hardware") {
      if (!ParseNumber(value, 0, 0xFFFF, &n))
        return Usage(std::string(arg) + ": нужно 16-битное слово, например 0x0500");
      const auto w = static_cast<uint16_t>(n);
      (arg == "--platform"   ? calc.platformWord
       : arg == "--firmware" ? calc.firmware
                             : calc.hardware) = w;
    } else if (arg == "--serial") {
      if (!ParseNumber(value, 0, 99999999, &n)) return Usage("заводской номер: 0..99999999");
      calc.serial = static_cast<uint32_t>(n);
    } else if (arg == "--calibration") {
      if (value == "locked")
        calc.calibrationLocked = true;
      else if (value == "unlocked")
        calc.calibrationLocked = false;
      else
        return Usage("--calibration: locked или unlocked");
    } else if (arg == "--checksum") {
      if (!ParseChecksumCase(value, &calc.checksum))
        return Usage("--checksum: match, 198 или none");
    } else if (arg == "--device-type") {
      if (!ParseNumber(value, 0, 0xFFFF, &n)) return Usage("--device-type: 0..65535");
      calc.deviceType = static_cast<uint16_t>(n);
    } else if (arg == "--scenario") {
      if (FindStandFault(value, &standFault)) {
        if (standScenarioGiven) return Usage("сценарий стенда указан дважды");
        standScenarioGiven = true;
      } else if (FindScenario(value, nullptr)) {
        if (calcScenarioGiven) return Usage("сценарий прибора указан дважды");
        calcScenarioGiven = true;
        calc.scenario = std::string(value);
      } else {
        return Usage("неизвестный сценарий: " + std::string(value) + " (см. --list-scenarios)");
      }
    }
  }
  if (hidDir.empty()) return Usage("не задан --hid-dir");
  if (standLink.empty() && !standTcp) return Usage("не задан --stand-link или --stand-tcp");
  std::string why;
  if (!calc.Validate(&why)) return Usage(why);

  // Signals are taken by sigwait below; every thread started from here on
  // inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  std::filesystem::create_directories(hidDir, ec);
  if (ec) {
    std::fprintf(stderr, "zr3-sim: %s: %s\n", hidDir.c_str(),
                 zr3::SystemErrorText(ec.value()).c_str());
    return kExitFailure;
  }

  StandState state;
  Calculator calculator(calc, &state);
  StandSimulator stand(&state, standFault);
  if (hidName.empty()) hidName = "zr3-" + calculator.SerialText() + ".sock";
  const std::string socketPath = (std::filesystem::path(hidDir) / hidName).string();
  // Another simulator on the same socket or link is refused, not replaced
  // (a TCP port is refused by the system already).
  ServedPathLock socketLock, linkLock;
  if (!socketLock.Acquire(socketPath, &why) ||
      (!standLink.empty() && !linkLock.Acquire(standLink, &why))) {
    std::fprintf(stderr, "zr3-sim: %s\n", why.c_str());
    return kExitFailure;
  }
  HidSocketServer hid(calculator, socketPath);
  PtyStandServer pty(&stand);
  TcpStandServer tcp(&stand);
  if (!hid.Start(&why)) {
    std::fprintf(stderr, "zr3-sim: %s\n", why.c_str());
    return kExitFailure;
  }
  std::string standText;
  if (!standLink.empty()) {
    if (!pty.Start(standLink, &why)) {
      std::fprintf(stderr, "zr3-sim: %s\n", why.c_str());
      hid.Stop();
      return kExitFailure;
    }
    standText = standLink + " -> " + pty.SlaveName();
  }
  if (standTcp) {
    if (!tcp.Start(standTcpAddress, standTcpPort, &why)) {
      std::fprintf(stderr, "zr3-sim: %s\n", why.c_str());
      pty.Stop();
      hid.Stop();
      return kExitFailure;
    }
    if (!standText.empty()) standText += ", ";
    standText += "tcp:" + tcp.Address() + ":" + std::to_string(tcp.Port());
  }
  std::printf("zr3-sim: прибор %s (сценарий %s), стенд %s (сценарий %s)\n", socketPath.c_str(),
              calc.scenario.c_str(), standText.c_str(), StandFaultName(standFault));
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  tcp.Stop();
  pty.Stop();
  hid.Stop();
  std::printf("zr3-sim: остановлен (сигнал %d)\n", sig);
  return 0;
}
