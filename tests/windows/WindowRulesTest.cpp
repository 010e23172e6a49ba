// The window's rules without any window: command states per situation, the
// start-a-verification steps, the monitor's line cap and save name, the
// placement record and when it is written, the lamp timers, the closing
// keys, the command line and the help rule.
#include <QTest>
#include <cerrno>

#include "WindowTestSupport.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "windows/ClosingRules.h"
#include "windows/CommandTable.h"
#include "windows/HelpPages.h"
#include "windows/LampTimers.h"
#include "windows/MonitorLog.h"
#include "windows/StartSteps.h"
#include "windows/WindowOptions.h"
#include "windows/WindowPlacement.h"

namespace zr3::test {

// Each test drives a rule class directly and compares its answers, so no window is opened. A slot
// ending in _data fills the table for the slot of the same name, which Qt Test then runs once per
// row.
class WindowRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void CommandStatesPerSituation_data();
  void CommandStatesPerSituation();
  void EveryCommandHasItsTextOnce();
  void StartSteps_data();
  void StartSteps();
  void ConditionsAreAskedOncePerProgramStart();
  void MonitorKeepsAtMost15000Lines();
  void MonitorSaveName_data();
  void MonitorSaveName();
  void PlacementRecordRoundTrip();
  void PlacementIsWrittenOnlyWhenItShould();
  void LampTimersLightThenDarken();
  void EscapeEndsOnlyAfterTheCloseRequestEnterNever();
  void CommandLine_data();
  void CommandLine();
  void HelpOpensOnceAndReportsAMissingPage();
};

// --- command table --------------------------------------------------------------------

namespace {
// The common starting point: results open, verifiers listed, help found, nothing running. Tests
// change single fields from here, so a changed command state can be traced to one cause.
WindowSituation Idle() {
  WindowSituation s;
  s.resultsOpen = true;
  s.verifierListEmpty = false;
  s.helpFound = true;
  return s;
}
}  // namespace

void WindowRulesTest::CommandStatesPerSituation_data() {
  QTest::addColumn<int>("situation");
  QTest::addColumn<int>("command");
  QTest::addColumn<bool>("enabled");
  // situations: 0 idle, no report; 1 busy; 2 report shown; 3 no results file;
  // 4 import running; 5 help missing; 6 monitor visible
  struct Row {
    const char* name;
    int situation, command;
    bool enabled;
  };
  const Row rows[] = {
      {"idle: start", 0, cmd::kStartVerification, true},
      {"idle: stop", 0, cmd::kStop, false},
      {"no report: print", 0, cmd::kPrint, false},
      {"no report: preview", 0, cmd::kPrintPreview, false},
      {"no report: page setup", 0, cmd::kPageSetup, false},
      {"no report: save", 0, cmd::kSaveReport, false},
      {"busy: start", 1, cmd::kStartVerification, false},
      {"busy: stop", 1, cmd::kStop, true},
      {"busy: import", 1, cmd::kImportData, true},
      {"report: print", 2, cmd::kPrint, true},
      {"report: preview", 2, cmd::kPrintPreview, true},
      {"report: page setup", 2, cmd::kPageSetup, true},
      {"report: save", 2, cmd::kSaveReport, true},
      {"no results: verifier", 3, cmd::kChooseVerifier, false},
      {"no results: import", 3, cmd::kImportData, false},
      {"no results: statistics", 3, cmd::kStatistics, false},
      {"busy: statistics", 1, cmd::kStatistics, true},
      {"no results: start", 3, cmd::kStartVerification, true},
      {"no results: edit verifiers", 3, cmd::kEditVerifiers, true},
      {"idle: verifier", 0, cmd::kChooseVerifier, true},
      {"import running: import", 4, cmd::kImportData, false},
      {"help missing: help", 5, cmd::kHelp, false},
      {"idle: help", 0, cmd::kHelp, true},
      {"idle: exit", 0, cmd::kExit, true},
      {"idle: monitor", 0, cmd::kExchangeMonitor, true},
  };
  for (const Row& r : rows) QTest::newRow(r.name) << r.situation << r.command << r.enabled;
}

void WindowRulesTest::CommandStatesPerSituation() {
  QFETCH(int, situation);
  QFETCH(int, command);
  QFETCH(bool, enabled);
  WindowSituation s = Idle();
  switch (situation) {
    case 1: s.busy = true; break;
    case 2: s.reportShown = true; break;
    case 3: s.resultsOpen = false; break;
    case 4: s.importRunning = true; break;
    case 5: s.helpFound = false; break;
    default: break;
  }
  QCOMPARE(CommandTable::StateOf(command, s).enabled, enabled);
  // An empty verifier list also disables the selection.
  s = Idle();
  s.verifierListEmpty = true;
  QVERIFY(!CommandTable::StateOf(cmd::kChooseVerifier, s).enabled);
  // The monitor and report-data commands are checked when their windows show.
  s.monitorVisible = true;
  QVERIFY(CommandTable::StateOf(cmd::kExchangeMonitor, s).checked);
  QVERIFY(!CommandTable::StateOf(cmd::kReportData, s).checked);
  s.reportDataVisible = true;
  QVERIFY(CommandTable::StateOf(cmd::kReportData, s).checked);
  // Sending to the production database only while records wait for it.
  QVERIFY(!CommandTable::StateOf(cmd::kSendToProduction, s).enabled);
  s.productionPending = 2;
  QVERIFY(CommandTable::StateOf(cmd::kSendToProduction, s).enabled);
}

void WindowRulesTest::EveryCommandHasItsTextOnce() {
  std::map<int, int> seen;
  for (const CommandInfo& c : CommandTable::All()) ++seen[c.id];
  for (auto& [id, n] : seen) QCOMPARE(n, 1);
  QCOMPARE(std::string(CommandTable::Find(cmd::kStartVerification)->text),
           std::string("  Начать поверку  "));
  QCOMPARE(std::string(CommandTable::Find(cmd::kChooseStandPort)->text),
           std::string("Выбрать СОМ-порта ПЛН5..."));
  QCOMPARE(std::string(CommandTable::Find(cmd::kArshinParameters)->text),
           std::string("Параметры выгрузки в ФГИС «Аршин»..."));
  QCOMPARE(std::string(CommandTable::Find(cmd::kStatistics)->text),
           std::string("Статистика поверок..."));
  QCOMPARE(static_cast<int>(CommandTable::Find(cmd::kStatistics)->menu),
           static_cast<int>(MenuGroup::kReports));
  QCOMPARE(seen.size(), size_t{24});
}

// --- start steps ------------------------------------------------------------------------

void WindowRulesTest::StartSteps_data() {
  // Situation, then the dialogs' answers in order, then the steps expected.
  QTest::addColumn<int>("port");
  QTest::addColumn<QString>("verifier");
  QTest::addColumn<QString>("answers");  // p<port>|P (cancel) v<name>|V (cancel)|e (empty) c
  QTest::addColumn<QString>("steps");    // P V C Q X(cancelled) M(message)
  QTest::newRow("all chosen: conditions, queue") << 3 << "Иванов"
                                                 << "c"
                                                 << "CQ";
  QTest::newRow("no port, cancel starts nothing") << -1 << "Иванов"
                                                  << "P"
                                                  << "PX";
  QTest::newRow("no port, chosen") << -1 << "Иванов"
                                   << "p2 c"
                                   << "PCQ";
  QTest::newRow("no verifier, cancel") << 3 << ""
                                       << "V"
                                       << "VX";
  QTest::newRow("no verifier, empty then a name") << 3 << ""
                                                  << "e vПетров c"
                                                  << "VMVCQ";
  QTest::newRow("nothing chosen") << -1 << ""
                                  << "p1 vПетров c"
                                  << "PVCQ";
  QTest::newRow("port then verifier cancelled") << -1 << ""
                                                << "p1 V"
                                                << "PVX";
}

void WindowRulesTest::StartSteps() {
  QFETCH(int, port);
  QFETCH(QString, verifier);
  QFETCH(QString, answers);
  QFETCH(QString, steps);
  using S = StartSteps::Step;
  // The namespace is needed because inside this method the plain name means the test slot
  // StartSteps. In the alias above it is not, since a name before :: is looked up without regard
  // to functions.
  zr3::StartSteps m;
  // Turns each step into one letter, so that a whole sequence can be compared as one string and a
  // failure shows where it parted from the expected one.
  auto letter = [](S s) {
    switch (s) {
      case S::kChoosePort: return 'P';
      case S::kChooseVerifier: return 'V';
      case S::kAskConditions: return 'C';
      case S::kQueueRun: return 'Q';
      case S::kCancelled: return 'X';
      case S::kIdle: return 'I';
    }
    return '?';
  };
  std::string got;
  // Begin gives the first step before any dialog has answered, so the result has one step letter
  // more than there are answers.
  S s = m.Begin({port, verifier.toStdString(), false});
  got += letter(s);
  for (const QString& a : answers.split(' ', Qt::SkipEmptyParts)) {
    // The case of the first letter decides: p and v carry a value after the letter, P and V are
    // cancelled dialogs.
    const QChar k = a[0];
    bool message = false;
    if (k == 'p') s = m.PortDialogEnded(true, a.mid(1).toInt());
    if (k == 'P') s = m.PortDialogEnded(false, -1);
    if (k == 'v') s = m.VerifierDialogEnded(true, a.mid(1).toStdString(), &message);
    if (k == 'V') s = m.VerifierDialogEnded(false, {}, &message);
    if (k == 'e') s = m.VerifierDialogEnded(true, {}, &message);
    if (k == 'c') s = m.ConditionsDialogEnded();
    // The message is noted before the step, since the user sees it before the verifier dialog
    // opens again.
    if (message) got += 'M';
    got += letter(s);
  }
  QCOMPARE(QString::fromStdString(got), steps);
  // However the queue step was reached, from stored values or from dialogs, a port and a verifier
  // must be known by then.
  if (s == S::kQueueRun) {
    QVERIFY(m.StandPort() > 0);
    QVERIFY(!m.Verifier().empty());
  }
}

void WindowRulesTest::ConditionsAreAskedOncePerProgramStart() {
  using S = StartSteps::Step;
  zr3::StartSteps m;
  QCOMPARE(m.Begin({1, "Иванов", false}), S::kAskConditions);
  QCOMPARE(m.ConditionsDialogEnded(), S::kQueueRun);
  // The same object remembers that the conditions were asked, so the second start goes straight to
  // the queue. A new object would ask again.
  QCOMPARE(m.Begin({1, "Иванов", false}), S::kQueueRun);
  // A port dialog cancelled after that still starts nothing.
  QCOMPARE(m.Begin({-1, "Иванов", false}), S::kChoosePort);
  QCOMPARE(m.PortDialogEnded(false, 0), S::kCancelled);
  // Answers that come when no dialog of theirs is open change nothing.
  QCOMPARE(m.ConditionsDialogEnded(), S::kIdle);
}

// --- monitor -------------------------------------------------------------------------------

void WindowRulesTest::MonitorKeepsAtMost15000Lines() {
  MonitorLog log;
  size_t removed = 0;
  for (int i = 1; i <= 15003; ++i) removed += log.Append("line " + std::to_string(i) + "\r\n");
  QCOMPARE(log.Lines(), size_t{15000});
  // One more than the stored lines, as the text ends with a line end and an edit control counts
  // the empty line after it.
  QCOMPARE(log.ControlLineCount(), size_t{15001});
  QCOMPARE(removed, size_t{3});
  QCOMPARE(log.Line(0), std::string("line 4"));
  QCOMPARE(log.Line(14999), std::string("line 15003"));
  // A text with inner line ends is several lines, each under the cap.
  QCOMPARE(log.Append("a\r\nb\r\n"), size_t{2});
  QCOMPARE(log.Line(14999), std::string("b"));
  const std::string text = log.Text();
  // The last six characters are the two lines with their CR LF pairs, 3 + 3, so the text keeps its
  // line ends.
  QCOMPARE(text.substr(text.size() - 6), std::string("a\r\nb\r\n"));
  log.Clear();
  QCOMPARE(log.Lines(), size_t{0});
}

void WindowRulesTest::MonitorSaveName_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("target");  // empty: refused
  QTest::newRow("double extension") << "/tmp/x/log.txt.txt"
                                    << "/tmp/x/log.txt";
  QTest::newRow("no extension") << "/tmp/x/report"
                                << "/tmp/x/report.txt";
  QTest::newRow("inner .txt") << "/tmp/x/a.txtb"
                              << "/tmp/x/ab.txt";
  QTest::newRow("no folder") << "report"
                             << "";
}

void WindowRulesTest::MonitorSaveName() {
  QFETCH(QString, chosen);
  QFETCH(QString, target);
  std::filesystem::path out;
  std::string message;
  const bool ok = MonitorLog::SaveTarget(chosen.toStdString(), &out, &message);
  QCOMPARE(ok, !target.isEmpty());
  // The output path counts on success alone and the message on refusal alone, so each is checked
  // in its own branch.
  if (ok)
    QCOMPARE(QString::fromStdString(out.string()), target);
  else
    QCOMPARE(message, std::string("Ошибка выполнения!"));
}

// --- placement ---------------------------------------------------------------------------

void WindowRulesTest::PlacementRecordRoundTrip() {
  WindowPlacement p;
  p.showCmd = WindowPlacement::kMaximized;
  p.left = 10;
  // A negative coordinate, as on a screen placed above the main one, must keep its sign through
  // the bytes.
  p.top = -20;
  p.right = 810;
  p.bottom = 580;
  const auto bytes = p.Encode();
  QCOMPARE(bytes.size(), size_t{44});
  // The record starts with its own length. 44 is 0x2C, which as a four-byte little-endian number
  // gives the hex text 2C000000 that the next test expects at the start of the stored value.
  QCOMPARE(int(bytes[0]), 44);
  WindowPlacement q;
  QVERIFY(WindowPlacement::Decode(bytes, &q));
  QVERIFY(q == p);
  // Longer records are cut to 44 bytes; shorter or empty ones are no placement.
  auto longer = bytes;
  // The 16 filler bytes after the record must not change the result.
  longer.resize(60, 0xEE);
  QVERIFY(WindowPlacement::Decode(longer, &q));
  QVERIFY(q == p);
  QVERIFY(!WindowPlacement::Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), &q));
  // A default placement has the full 44 bytes and is still refused, so the right length alone does
  // not make a placement.
  QVERIFY(!WindowPlacement::Decode(WindowPlacement{}.Encode(), &q));
}

void WindowRulesTest::PlacementIsWrittenOnlyWhenItShould() {
  TempDir dir;
  CProfileStore store(dir / "settings.ini");
  WindowPlacement normal;
  normal.left = 5;
  normal.top = 6;
  normal.right = 405;
  normal.bottom = 306;
  {
    PlacementKeeper k(store, "MainDialog");
    QCOMPARE(k.Section(), std::string("Settings\\Screen\\MainDialog"));
    // Writing is blocked until the first show has read the record; otherwise the moves made while
    // the window is being created would overwrite the stored position.
    QVERIFY(!k.OnMoved(normal));  // not shown yet
    WindowPlacement none;
    // Nothing is stored yet, so the read fails, but it still counts as the first show and opens
    // the way for the writes below.
    QVERIFY(!k.ReadAtFirstShow(&none));
    QVERIFY(k.OnResized(normal));
    WindowPlacement maximised = normal;
    maximised.showCmd = WindowPlacement::kMaximized;
    maximised.right = 2000;
    // A maximised size is not written, so the window can later return to its normal rectangle. If
    // it were written, the right edge would be 2000 instead of 405.
    QVERIFY(!k.OnResized(maximised));  // the normal placement stays
    QVERIFY(k.OnMoved(normal));
  }
  // A second keeper on the same store stands for the next program start: it must find what the
  // first one wrote.
  PlacementKeeper again(store, "MainDialog");
  WindowPlacement read;
  QVERIFY(again.ReadAtFirstShow(&read));
  QVERIFY(read == normal);
  // The stored placement is handed out at the first show and not again, so a window shown later
  // stays where the user left it.
  QVERIFY(!again.ReadAtFirstShow(&read));  // once
  // An empty dialog name falls back to the SettingsDialog section.
  QCOMPARE(PlacementKeeper(store, "").Section(), std::string("Settings\\Screen\\SettingsDialog"));
  // Stored as hex text in the file, as on the Windows stations.
  QVERIFY(store.GetString("Settings\\Screen\\MainDialog", "Position").rfind("2C000000", 0) == 0);
}

// --- lamps, keys, command line, help ------------------------------------------------------

void WindowRulesTest::LampTimersLightThenDarken() {
  struct Case {
    int timer;
    Lamp lamp;
  };
  for (const Case c : {Case{1026, Lamp::kDeviceReceive}, Case{1028, Lamp::kDeviceTransmit},
                       Case{1030, Lamp::kStandReceive}, Case{1032, Lamp::kStandTransmit}}) {
    QCOMPARE(LampTimers::StartTimer(c.lamp), c.timer);
    auto on = LampTimers::OnTimer(c.timer);
    QVERIFY(on);
    QCOMPARE(on->killTimer, c.timer);
    QVERIFY(on->lamp == c.lamp);
    QVERIFY(on->lit);
    QCOMPARE(on->startTimer, c.timer + 1);
    QCOMPARE(on->startMs, 50u);
    auto off = LampTimers::OnTimer(c.timer + 1);
    QVERIFY(off && !off->lit && off->startTimer == 0 && off->lamp == c.lamp);
  }
  QVERIFY(!LampTimers::OnTimer(1043));
  QCOMPARE(LampTimers::ControlId(Lamp::kDeviceReceive), 1058);
  QCOMPARE(LampTimers::ControlId(Lamp::kStandTransmit), 1049);
}

void WindowRulesTest::EscapeEndsOnlyAfterTheCloseRequestEnterNever() {
  ClosingRules r;
  // Before the close request neither key may end the window, so a stray Escape does not close the
  // program. The request changes this for Escape alone.
  QVERIFY(!r.KeyEndsWindow(ClosingRules::Key::kEscape));
  QVERIFY(!r.KeyEndsWindow(ClosingRules::Key::kEnter));
  r.RequestClose();
  QVERIFY(r.KeyEndsWindow(ClosingRules::Key::kEscape));
  QVERIFY(!r.KeyEndsWindow(ClosingRules::Key::kEnter));
}

void WindowRulesTest::CommandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QString>("expect");  // home|otk|simulate|scenario|fast
  QTest::newRow("nothing") << QStringList{} << true << "||||";
  QTest::newRow("training") << QStringList{"--home", "/h", "--simulate"} << true << "/h||1||";
  // Read by the bars: no home, otk set, simulate set, the scenario name, fast set. A scenario
  // given with --simulate also switches the simulation on.
  QTest::newRow("fast scenario /OTK")
      << QStringList{"/OTK", "--simulate=drift-both-points", "--fast"} << true
      << "|1|1|drift-both-points|1";
  QTest::newRow("--otk") << QStringList{"--otk"} << true << "|1|||";
  // The fast option is refused without a simulation; together with --simulate it is accepted in
  // the row above.
  QTest::newRow("fast alone") << QStringList{"--fast"} << false << "";
  QTest::newRow("home without folder") << QStringList{"--home"} << false << "";
  QTest::newRow("console command") << QStringList{"verify"} << false << "";
}

void WindowRulesTest::CommandLine() {
  QFETCH(QStringList, args);
  QFETCH(bool, ok);
  QFETCH(QString, expect);
  std::vector<std::string> a;
  for (const QString& s : args) a.push_back(s.toStdString());
  WindowOptions o;
  std::string error;
  QCOMPARE(ParseWindowArgs(a, o, &error), ok);
  // A refused command line must come with an error text; the options are not looked at, since they
  // may be half filled.
  if (!ok) {
    QVERIFY(!error.empty());
    return;
  }
  // Joins the options in the order given by the expect column. A flag that is off leaves its place
  // empty, so no arguments at all give the four bars alone.
  const QString got = QString::fromStdString(o.home) + "|" + (o.otk ? "1" : "") + "|" +
                      (o.simulate ? "1" : "") + "|" + QString::fromStdString(o.scenario) + "|" +
                      (o.fast ? "1" : "");
  QCOMPARE(got, expect);
}

void WindowRulesTest::HelpOpensOnceAndReportsAMissingPage() {
  ProgramHome home;
  HelpPages none;
  // The help pages have not been copied into this folder yet, so nothing is found and the command
  // does nothing, not even report an error.
  none.SetIndex(HelpPages::Locate(home.Path(), {}));
  QVERIFY(!none.Found());
  std::string error;
  QVERIFY(none.OnHelpCommand(false, &error) == HelpPages::Action::kNothing);

  home.CopyHelp();
  HelpPages help;
  help.SetIndex(HelpPages::Locate(home.Path(), {}));
  QVERIFY(help.Found());
  QVERIFY(help.OnHelpCommand(false, &error) == HelpPages::Action::kOpen);
  // The first argument says that help is already open; a second window is then not opened.
  QVERIFY(help.OnHelpCommand(true, &error) == HelpPages::Action::kNothing);
  // Found at start-up, gone when asked for: the system's text.
  std::filesystem::remove(help.Index());
  // The page is looked for again at the moment of the command, so a file removed since start-up
  // gives the system's "no such file" text instead of an empty help window.
  QVERIFY(help.OnHelpCommand(false, &error) == HelpPages::Action::kReportError);
  QCOMPARE(error, SystemErrorText(ENOENT));
}

ZR3_WINDOW_SUITE(WindowRulesTest);

}  // namespace zr3::test

#include "WindowRulesTest.moc"
