#include "windows/CommandTable.h"

namespace zr3 {

const std::vector<CommandInfo>& CommandTable::All() {
  using M = MenuGroup;
  static const std::vector<CommandInfo> list = {
      {cmd::kStartVerification, "  Начать поверку  ", "Начать поверку прибора", M::kVerification,
       true, false},
      {cmd::kStop, "Стоп", "Остановить поверку", M::kVerification, true, false},
      {cmd::kChooseVerifier, "Выбрать поверителя...", "Выбрать поверителя", M::kVerification, false,
       true},
      {cmd::kEditVerifiers, "Редактировать список поверителей...",
       "Редактировать список поверителей", M::kVerification, false, false},
      {cmd::kConditions, "Условия поверки...", "Условия поверки", M::kVerification, false, false},
      {cmd::kAcceptanceControl, "Приемочный контроль...", "Приемочный контроль", M::kVerification,
       false, true},
      {cmd::kPrint, "Печать...", "Печать отчета", M::kFile, false, false},
      {cmd::kPrintPreview, "Предварительный просмотр...", "Предварительный просмотр отчета",
       M::kFile, false, false},
      {cmd::kPageSetup, "Параметры страницы...", "Параметры страницы", M::kFile, false, false},
      {cmd::kSaveReport, "Сохранить...", "Сохранить отчет", M::kFile, false, false},
      {cmd::kSendToProduction, "Отправить в базу производства (0)",
       "Отправить неотправленные записи в базу производства", M::kFile, false, true},
      {cmd::kExit, "Выход", "Выход из программы", M::kFile, false, true},
      {cmd::kArchiveReports, "Архивные отчеты...", "Поиск архивных отчетов", M::kReports, false,
       false},
      {cmd::kProtocolList, "Протоколы поверки (списком)...", "Протоколы поверки списком",
       M::kReports, false, false},
      {cmd::kStatistics, "Статистика поверок...", "Статистика поверок", M::kReports, false, false},
      {cmd::kPassportPrinting, "Печать паспортов (списком)...", "Печать паспортов списком",
       M::kReports, false, false},
      {cmd::kReportData, "Данные отчетов", "Показать или скрыть данные отчетов", M::kReports, false,
       true},
      {cmd::kImportData, "Импорт данных...", "Импорт данных из другой базы", M::kReports, false,
       true},
      {cmd::kProgramSettings, "Настройки программы...", "Настройки программы", M::kSettings, false,
       false},
      {cmd::kArshinParameters, "Параметры выгрузки в ФГИС «Аршин»...",
       "Параметры выгрузки в ФГИС «Аршин»", M::kSettings, false, false},
      {cmd::kChooseStandPort, "Выбрать СОМ-порта ПЛН5...", "Выбрать СОМ-порт стенда ПЛН5",
       M::kSettings, false, false},
      {cmd::kExchangeMonitor, "Монитор обменов...", "Показать или скрыть монитор обменов",
       M::kSettings, false, true},
      {cmd::kHelp, "Справка...", "Справка", M::kHelp, false, false},
      {cmd::kAbout, "О программе...", "О программе", M::kHelp, false, false},
  };
  return list;
}

const CommandInfo* CommandTable::Find(int id) {
  for (const CommandInfo& c : All())
    if (c.id == id) return &c;
  // Null tells the caller that the id is not in the table; it has to be tested before use.
  return nullptr;
}

CommandState CommandTable::StateOf(int id, const WindowSituation& s) {
  CommandState st;
  switch (id) {
    case cmd::kStartVerification:
      // Disabled only while a task runs: two quick presses queue two runs.
      st.enabled = !s.busy;
      break;
    case cmd::kStop: st.enabled = s.busy; break;
    case cmd::kPrint:
    case cmd::kPrintPreview:
    case cmd::kPageSetup:
    case cmd::kSaveReport: st.enabled = s.reportShown; break;
    case cmd::kExchangeMonitor:
      st.checkable = true;
      st.checked = s.monitorVisible;
      break;
    case cmd::kReportData:
      st.checkable = true;
      st.checked = s.reportDataVisible;
      break;
    case cmd::kChooseVerifier: st.enabled = s.resultsOpen && !s.verifierListEmpty; break;
    case cmd::kImportData: st.enabled = s.resultsOpen && !s.importRunning; break;
    case cmd::kStatistics: st.enabled = s.resultsOpen; break;
    case cmd::kHelp: st.enabled = s.helpFound; break;
    case cmd::kSendToProduction: st.enabled = s.productionPending > 0; break;
    default: break;
  }
  return st;
}

// The ampersand marks the following letter as the menu's Alt key in Qt. kToolbarOnly has no
// heading and gives an empty text, as does a value outside the enumeration, which reaches the
// final return.
const char* CommandTable::MenuTitle(MenuGroup group) {
  switch (group) {
    case MenuGroup::kFile: return "&Файл";
    case MenuGroup::kVerification: return "&Поверка";
    case MenuGroup::kReports: return "&Отчеты";
    case MenuGroup::kSettings: return "&Настройки";
    case MenuGroup::kHelp: return "&Справка";
    case MenuGroup::kToolbarOnly: return "";
  }
  return "";
}

}  // namespace zr3
