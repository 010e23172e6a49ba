#include "windows/WindowOptions.h"

namespace zr3 {

bool ParseWindowArgs(const std::vector<std::string>& args, WindowOptions& o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--home") {
      if (i + 1 >= args.size()) return fail("--home: не задан каталог");
      o.home = args[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      o.home = a.substr(7);
    } else if (a == "--otk" || a == "/OTK") {
      o.otk = true;
    } else if (a == "--simulate") {
      o.simulate = true;
    } else if (a.rfind("--simulate=", 0) == 0) {
      o.simulate = true;
      o.scenario = a.substr(11);
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--stations") {
      const std::string n = i + 1 < args.size() ? args[++i] : std::string();
      if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1 || std::stoi(n) > 16)
        return fail("--stations: число станций 1..16");
      o.stations = std::stoi(n);
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else {
      return fail("неизвестный параметр " + a);
    }
  }
  if (o.fast && !o.simulate) return fail("--fast задаётся только с --simulate");
  // The settings file describes the devices of one station so far.
  if (o.stations > 1 && !o.simulate) return fail("--stations задаётся только с --simulate");
  return true;
}

std::string WindowUsage() {
  return "Использование: zr3-vestora [--home КАТАЛОГ] [--otk | /OTK] [--simulate[=СЦЕНАРИЙ]] [--fast]\n"
         "                   [--stations N]\n"
         "                      главное окно «ЗР3 Поверка» (прибор на USB, стенд ПЛН5)\n"
         "  --simulate          учебный режим на встроенных имитаторах прибора и стенда:\n"
         "                      учебный файл PDB-training.sqlite и каталоги PDF/УЧЕБНЫЙ,\n"
         "                      ARSHIN/УЧЕБНЫЙ; отсчёты времени идут по настоящим часам\n"
         "  --fast              с --simulate: на виртуальных часах (поверка примерно за секунду)\n"
         "  --stations N        с --simulate: N станций (пар имитаторов) в одном окне, панель на\n"
         "                      каждую; «Начать все», «Остановить все»\n";
}

}  // namespace zr3
