#include "windows/MainWindow.h"

#include "export/ArshinParametersFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/CHeatMeterVestoraApp.h"
#include "app/ConfigFiles.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "app/UserInterface.h"
#include "program/CompositionRoot.h"
#include "reports/Judgement.h"
#include "verification/StartupContext.h"
#include "verification/StationSet.h"
#include "windows/ExchangeMonitor.h"
#include "windows/HelpWindow.h"
#include "windows/ImportCommand.h"
#include "windows/ImportWindow.h"
#include "windows/OperatorCommands.h"
#include "windows/OutOfRangeWindow.h"
#include "windows/QuestionBox.h"
#include "windows/ReportContextMenu.h"
#include "windows/ReportViewer.h"
#include "windows/RunController.h"
#include "windows/RunProgress.h"
#include "windows/StartDialogs.h"
#include "windows/StationPanel.h"
#include "windows/StationsView.h"
#include "windows/StatusLamps.h"
#include "windows/WidgetPlacement.h"

namespace zr3 {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr int kStatus = 1012, kOperation = 1034, kProgress = 1032, kVerifier = 1037;
// The records waiting for the production database; hidden while none.
constexpr int kProductionPending = 1180;
}  // namespace


MainWindow::MainWindow(StartupContext& ctx, const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent),
      ctx_(ctx),
      options_(options),
      bridge_(*this),
      placement_(AppProfile(), "MainDialog") {
  setObjectName("CHeatMeterVestoraDlg");
  root_ = options_.root;
  if (!root_) {
    // The real devices: this choice cannot fail.
    ownRoot_ = CompositionRoot::Make({}, nullptr);
    root_ = ownRoot_.get();
  }
  setWindowIcon(ProgramIcon());
  startDialogs_ = std::make_unique<StartDialogs>(results_, ctx_.Mode(), AppProfile());
  // Message boxes of the helpers (file writes, dialogs) come here from any thread.
  SetAppMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned s) {
    return bridge_.Ask(t, c, s);
  });
  CreateDirectoryPath(ctx_.ProgramDir() / "ARSHIN");
  EnsureArshinParametersFile(ctx_.ProgramDir() / "ARSHIN" / "arshin_params.txt");

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(7, 2, 7, 2);
  layout->setSpacing(2);
  // The verdict of the last run, above its protocol, until another report
  // is shown or the next run starts.
  verdictBanner_ = new QLabel(central);
  verdictBanner_->setObjectName("VerdictBanner");
  verdictBanner_->setWordWrap(true);
  verdictBanner_->setAlignment(Qt::AlignCenter);
  verdictBanner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdictBanner_->hide();
  layout->addWidget(verdictBanner_);
  viewer_ = new ReportViewer(central);
  layout->addWidget(viewer_, 1);
  auto line = [&](const char* name) {
    auto* f = new QFrame(central);
    f->setObjectName(name);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    layout->addWidget(f);
  };
  // Where the run is: pass and point, and the wait counting down; the
  // whole width above the status line while a run goes.
  runProgress_ = MakeRunProgressBar(central);
  progressState_.SetBar(runProgress_);
  layout->addWidget(runProgress_);
  line("1172");
  layout->addWidget(BuildStatusLine(central));
  line("1173");
  auto* mapFile = new QCheckBox(QStringLiteral("MAP-file"), central);
  mapFile->setObjectName("1003");
  mapFile->hide();
  setCentralWidget(central);
  BuildCommands();

  setWindowTitle(Q(ctx_.Title()));
  connect(viewer_, &ReportViewer::ReportStateChanged, this, &MainWindow::UpdateCommands);
  connect(viewer_, &ReportViewer::FirstPageLoaded, this, &MainWindow::FirstPageLoaded);
  viewer_->ShowBlank();

  run_ = std::make_unique<RunController>(*root_, ctx_, bridge_);
  standPort_ = ctx_.StandPort();
  // The verifier of an earlier program run is not taken over: whoever
  // verifies now says so at the first start (the stored name preselected).
  verifier_.clear();
  SetStatusText(kVerifier, verifier_);
  ports_ = PortTable::Probe(options_.probePorts && !root_->Simulated());
  // In training the simulated stand is the only port there is.
  if (root_->Simulated()) {
    std::fill(std::begin(ports_.present), std::end(ports_.present), uint8_t{0});
    if (root_->StandPort() > 0) ports_.present[static_cast<size_t>(root_->StandPort() - 1)] = 1;
  }

  monitor_ = new ExchangeMonitor(this);
  connect(monitor_, &ExchangeMonitor::VisibilityChanged, this, &MainWindow::UpdateCommands);
  outOfRangeWindow_ = new OutOfRangeWindow(outOfRange_, this);
  import_ = std::make_unique<ImportCommand>(*this, this);
  connect(import_.get(), &ImportCommand::StateChanged, this, &MainWindow::UpdateCommands);
  helpPages_.SetIndex(HelpPages::Locate(ctx_.ProgramDir(), DetectProgramDirectory()));
  // F1 in a dialog or tool window opens the page that describes it.
  new DialogHelpKey(this, [this](QWidget* window) {
    if (!helpPages_.Found()) return;
    // A message box opens the entry of its message: cause and what to do.
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
      const auto entry = HelpPages::FindMessage(helpPages_.Folder(), box->text().toStdString());
      if (!entry.file.empty()) return Help(entry.file, window, entry.words);
    }
    Help(HelpPages::PageFor(window->objectName().toStdString()), window);
  });
  commands_ = std::make_unique<OperatorCommands>(*this, ctx_);
  if (root_->StationCount() > 1) {
    // Several stations: a panel each in place of the one report, and the
    // toolbar's commands for all of them.
    stations_ = new StationsView(
        *root_, ctx_, root_->StationCount(),
        [this](const std::string& text) { monitor_->AppendLine(text); }, centralWidget());
    static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, stations_, 1);
    viewer_->hide();
    // The window's own line keeps what is not per station (training, the
    // verifier, the production queue); the panels have the rest.
    QWidget* statusLine = statusControls_[kStatus]->parentWidget();
    for (const char* id : {"1012", "1034", "1032", "1026", "1028", "1030"})
      if (auto* child = statusLine->findChild<QWidget*>(id, Qt::FindDirectChildrenOnly))
        child->hide();
    std::vector<std::string> names;
    for (int i = 0; i < stations_->Count(); ++i) names.push_back(stations_->Panel(i)->Name());
    monitor_->SetStations(names);
    // Stations that cannot run together: each clash said once, in the log
    // and in a box that does not hold up the window; their panels stay idle.
    for (const std::string& text : stations_->Conflicts()) {
      monitor_->AppendLine(text);
      QMessageBox* box = MakeQuestionBox(this, text, kCaptionInformation, mb::kExclamation);
      box->setObjectName("StationConflictBox");
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
    }
    connect(stations_, &StationsView::StateChanged, this, &MainWindow::UpdateCommands);
    QToolBar* bar = findChild<QToolBar*>();
    startAll_ = new QAction(QStringLiteral("Начать все"), this);
    startAll_->setObjectName("StartAllStations");
    stopAll_ = new QAction(QStringLiteral("Остановить все"), this);
    stopAll_->setObjectName("StopAllStations");
    stopAll_->setEnabled(false);
    if (bar) {
      bar->addSeparator();
      bar->addAction(startAll_);
      bar->addAction(stopAll_);
    }
    connect(startAll_, &QAction::triggered, this, [this] {
      startAllAsked_ = true;
      StartVerification();
    });
    connect(stopAll_, &QAction::triggered, this, [this] { stations_->StopAll(); });
    connect(stations_, &StationsView::StateChanged, this, [this] {
      if (!stations_) return;
      if (stopAll_) stopAll_->setEnabled(stations_->AnyBusy());
    });
  }

  auto* startup = new QTimer(this);
  startup->setObjectName(QString::number(kStartupTimerId));
  startup->setSingleShot(true);
  connect(startup, &QTimer::timeout, this, &MainWindow::StartupTimer);
  startup->start(options_.startupDelayMs);
  resize(900, 620);
  UpdateCommands();
}

MainWindow::~MainWindow() { ShutDown(); }

QWidget* MainWindow::BuildStatusLine(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName("StatusLine");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  auto text = [&](int id, int width, Qt::Alignment align, int stretch) {
    auto* l = new QLabel(row);
    l->setObjectName(QString::number(id));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setMinimumWidth(width);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    h->addWidget(l, stretch);
    statusControls_[id] = l;
    return l;
  };
  // Training says so in the status line for the whole session.
  if (ctx_.Training()) {
    auto* mark = new QLabel(QString::fromUtf8(kTrainingMark), row);
    mark->setObjectName("TrainingMark");
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral(
        "QLabel { background:#FFD24D; color:#7A0000; font-weight:bold; padding:0 6px; }"));
    mark->setAccessibleName(mark->text());
    h->addWidget(mark, 0);
  }
  // Small least widths: the line fits a small screen, and grows with the window.
  text(kStatus, 80, Qt::AlignLeft, 5);
  text(kOperation, 80, Qt::AlignHCenter, 3);
  text(kProgress, 80, Qt::AlignHCenter, 3);
  text(kVerifier, 60, Qt::AlignHCenter, 2);
  text(kProductionPending, 60, Qt::AlignHCenter, 1)->hide();
  // Lamp frames: the busy lamp centred, the link lamps 10 and 42 pixels
  // from the frame's left edge.
  auto frame = [&](int id, const char* name) {
    auto* f = new QFrame(row);
    f->setObjectName(QString::number(id));
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedSize(id == 1028 ? 36 : 64, 18);
    f->setAccessibleName(QString::fromUtf8(name));
    f->setToolTip(QString::fromUtf8(name));
    h->addWidget(f, 0);
    return f;
  };
  auto lamp = [&](QFrame* f, int id, int x, LampPicture pic, const char* name) {
    auto* l = new QLabel(f);
    l->setObjectName(QString::number(id));
    l->setPixmap(LampPixmap(pic));
    l->setGeometry(x, 3, 12, 12);
    l->setAccessibleName(QString::fromUtf8(name));
    lamps_[id] = l;
  };
  QFrame* busy = frame(1028, "Занятость");
  lamp(busy, 1015, (36 - 12) / 2, LampPicture::kIdle, "Прибор свободен");
  QFrame* stand = frame(1026, "ПЛН5");
  lamp(stand, LampTimers::ControlId(Lamp::kStandReceive), 10, LampPicture::kDark, "ПЛН5: прием");
  lamp(stand, LampTimers::ControlId(Lamp::kStandTransmit), 42, LampPicture::kDark,
       "ПЛН5: передача");
  QFrame* device = frame(1030, "Прибор");
  lamp(device, LampTimers::ControlId(Lamp::kDeviceReceive), 10, LampPicture::kDark,
       "Прибор: прием");
  lamp(device, LampTimers::ControlId(Lamp::kDeviceTransmit), 42, LampPicture::kDark,
       "Прибор: передача");
  for (int id = LampTimers::kFirstTimer; id <= LampTimers::kLastTimer; ++id) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::number(id));
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, id] { OnLampTimer(id); });
    lampTimers_[id] = t;
  }
  return row;
}

void MainWindow::BuildCommands() {
  QToolBar* bar = addToolBar(QStringLiteral("Панель инструментов"));
  bar->setObjectName("219");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  std::map<MenuGroup, QMenu*> menus;
  for (MenuGroup g : {MenuGroup::kFile, MenuGroup::kVerification, MenuGroup::kReports,
                      MenuGroup::kSettings, MenuGroup::kHelp}) {
    menus[g] = menuBar()->addMenu(QString::fromUtf8(CommandTable::MenuTitle(g)));
  }
  for (const CommandInfo& c : CommandTable::All()) {
    // The menu shows the text without the toolbar's padding blanks; the
    // toolbar button keeps them ("  Начать поверку  ").
    auto* a = new QAction(QString::fromUtf8(c.text).trimmed(), this);
    a->setObjectName(QString::number(c.id));
    a->setIconText(QString::fromUtf8(c.text));
    a->setToolTip(QString::fromUtf8(c.tooltip));
    a->setStatusTip(QString::fromUtf8(c.tooltip));
    if (c.id == cmd::kHelp) {
      a->setShortcut(QKeySequence(Qt::Key_F1));
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The keys an operator expects; Escape stops a run too (keyPressEvent).
    switch (c.id) {
      case cmd::kStartVerification: a->setShortcut(QKeySequence(Qt::Key_F5)); break;
      case cmd::kStop: a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period)); break;
      case cmd::kPrint: a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P)); break;
      case cmd::kSaveReport: a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S)); break;
      case cmd::kArchiveReports: a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F)); break;
      default: break;
    }
    const int id = c.id;
    connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
    actions_[c.id] = a;
    QMenu* m = menus[c.menu];
    if (c.separatorBefore) m->addSeparator();
    m->addAction(a);
    if (c.toolbar) {
      bar->addAction(a);
      bar->addSeparator();
    }
  }
  for (QAction* a : bar->actions())
    if (QWidget* w = bar->widgetForAction(a)) w->setAccessibleName(a->iconText());
  InstallReportContextMenu(viewer_, actions_[cmd::kPrint], actions_[cmd::kSaveReport]);
  // Zoom of the report: Ctrl++ / Ctrl+- / Ctrl+0 (Ctrl+wheel in eventFilter).
  const struct {
    const char* name;
    QList<QKeySequence> keys;
    double step;  // 0: back to 100 %
  } zooms[] = {
      {"ZoomIn",
       {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
       0.1},
      {"ZoomOut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, -0.1},
      {"ZoomReset", {QKeySequence(Qt::CTRL | Qt::Key_0)}, 0},
  };
  for (const auto& z : zooms) {
    auto* a = new QAction(this);
    a->setObjectName(z.name);
    a->setShortcuts(z.keys);
    const double step = z.step;
    connect(a, &QAction::triggered, this, [this, step] { ZoomReport(step); });
    addAction(a);
  }
  qApp->installEventFilter(this);
  for (auto& [g, m] : menus) {
    connect(m, &QMenu::aboutToShow, this, &MainWindow::UpdateCommands);
  }
}

// Returns nullptr for an unknown id; callers must check. find is used because [] would insert an
// entry and is not possible in a const method.
QAction* MainWindow::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QLabel* MainWindow::StatusControl(int id) const {
  auto it = statusControls_.find(id);
  return it == statusControls_.end() ? nullptr : it->second;
}

QLabel* MainWindow::Lamp(zr3::Lamp lamp) const {
  auto it = lamps_.find(LampTimers::ControlId(lamp));
  return it == lamps_.end() ? nullptr : it->second;
}

// The "lit" property is set by OnLampTimer. Before the first blink it does not exist, and the
// invalid value reads as false, that is dark.
bool MainWindow::LampLit(zr3::Lamp lamp) const {
  QLabel* l = Lamp(lamp);
  return l && l->property("lit").toBool();
}

int MainWindow::LampBlinks(zr3::Lamp lamp) const {
  auto it = blinks_.find(LampTimers::ControlId(lamp));
  return it == blinks_.end() ? 0 : it->second;
}

bool MainWindow::HelpOpen() const { return help_ && help_->isVisible(); }

WindowSituation MainWindow::Situation() const {
  WindowSituation s;
  // Several stations: the commands follow the current one.
  s.busy = stations_ ? stations_->Busy(stations_->Current()) : busy_;
  s.reportShown = viewer_ && viewer_->ShowsReport();
  s.resultsOpen = results_.File().IsOpen();
  s.verifierListEmpty = verifierNames_.empty();
  s.importRunning = import_ && import_->Running();
  s.helpFound = helpPages_.Found();
  s.monitorVisible = monitor_ && monitor_->isVisible();
  s.reportDataVisible = commands_ && commands_->ReportDataVisible();
  s.productionPending = productionPending_;
  return s;
}

void MainWindow::UpdateCommands() {
  const WindowSituation s = Situation();
  for (auto& [id, a] : actions_) {
    const CommandState st = CommandTable::StateOf(id, s);
    a->setEnabled(st.enabled);
    a->setCheckable(st.checkable);
    if (st.checkable) a->setChecked(st.checked);
    if (id == cmd::kSendToProduction)
      a->setText(QStringLiteral("Отправить в базу производства (%1)").arg(productionPending_));
  }
}

// Replaces an earlier handler for the same id. An empty function takes the handler away, since
// Execute then falls through to its switch.
void MainWindow::SetCommandHandler(int id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
}

// A null pointer is ignored, so startDialogs_ stays usable without checks elsewhere.
void MainWindow::SetStartDialogs(std::unique_ptr<IStartDialogs> dialogs) {
  if (dialogs) startDialogs_ = std::move(dialogs);
}

void MainWindow::Execute(int id) {
  UpdateCommands();
  if (QAction* a = Action(id); a && !a->isEnabled()) return;
  if (auto h = handlers_.find(id); h != handlers_.end() && h->second) {
    h->second();
    UpdateCommands();  // a tool window shown or hidden, a results file reopened
    return;
  }
  switch (id) {
    case cmd::kStartVerification: StartVerification(); break;
    case cmd::kStop:
      // Only queued: the window never waits for the worker.
      if (stations_) {
        stations_->Stop(stations_->Current());
        break;
      }
      run_->Stop();
      bridge_.CancelQuestions();
      break;
    case cmd::kPrint: viewer_->Print(); break;
    case cmd::kPrintPreview: viewer_->PrintPreview(); break;
    case cmd::kPageSetup: viewer_->PageSetup(); break;
    case cmd::kSaveReport: viewer_->Save(); break;
    case cmd::kExit: close(); break;
    case cmd::kExchangeMonitor: ToggleMonitor(); break;
    case cmd::kChooseStandPort: OpenPortDialog({}); break;
    case cmd::kSendToProduction:
      if (run_->Production()) run_->Production()->SendQueue(false);
      break;
    case cmd::kImportData: import_->Run(results_.File().Path(), ctx_.ProgramDir().string()); break;
    case cmd::kHelp: {
      // F1 reaches this command from every window of the program but a modal
      // dialog: a tool window's F1 opens that window's page.
      QWidget* active = QApplication::activeWindow();
      if (active && active != this && !qobject_cast<HelpWindow*>(active))
        Help(HelpPages::PageFor(active->objectName().toStdString()), active);
      else
        Help();
      break;
    }
    case cmd::kAbout: About(); break;
    default: break;  // a tool window of another part that is not there
  }
  UpdateCommands();
}

// --- start-up -------------------------------------------------------------------

void MainWindow::StartupTimer() {
  // Its outcome goes into every run's settings: a run after a failed open
  // ends before it touches a device.
  // The whole file is checked on the station's worker: a large file would
  // hold the window for a second.
  if (ctx_.OpenResultsAtStartup(results_, &bridge_)) run_->CheckResultsFile(results_.File().Path());
  // On the station's production worker: a failure comes back as a message.
  run_->ConnectProductionDatabase(results_.File().Path());
  ReadVerifierList();
  commands_->TargetsChanged();
  startupDone_ = true;
  UpdateCommands();
}


void MainWindow::ResultsChanged() {
  ReadVerifierList();
  UpdateCommands();
}

void MainWindow::EditConditions() {
  startDialogs_->EditConditions(this, ctx_.Conditions(), [](bool) {});
}

void MainWindow::ReadVerifierList() {
  verifierNames_.clear();
  if (results_.File().IsOpen()) results_.ReadVerifierNames(verifierNames_, ctx_.Mode());
}

// --- starting a verification ------------------------------------------------------

void MainWindow::StartVerification() {
  Drive(steps_.Begin({standPort_, verifier_, verifierNames_.empty()}));
}

void MainWindow::Drive(StartSteps::Step step) {
  using S = StartSteps::Step;
  switch (step) {
    case S::kChoosePort:
      OpenPortDialog([this](bool ok, int port) { Drive(steps_.PortDialogEnded(ok, port)); });
      break;
    case S::kChooseVerifier:
      startDialogs_->ChooseVerifier(this, steps_.VerifierEditMode() || verifierNames_.empty(),
                                    [this](bool chosen, const std::string& name) {
                                      bool message = false;
                                      const S next =
                                          steps_.VerifierDialogEnded(chosen, name, &message);
                                      if (chosen && !name.empty()) VerifierChosen(name);
                                      if (message)
                                        AskModal(StartSteps::kNoVerifierMessage,
                                                 kCaptionInformation, mb::kInformation);
                                      Drive(next);
                                    });
      break;
    case S::kAskConditions:
      startDialogs_->EditConditions(this, ctx_.Conditions(), [this](bool accepted) {
        Drive(steps_.ConditionsDialogEnded(accepted));
      });
      break;
    case S::kQueueRun:
      ++runsQueued_;
      ClearVerdict();
      if (stations_) {
        if (startAllAsked_) {
          stations_->StartAll(verifier_);
        } else {
          stations_->Start(stations_->Current(), verifier_);
        }
        startAllAsked_ = false;
        break;
      }
      run_->Start({verifier_, standPort_});
      break;
    case S::kCancelled: startAllAsked_ = false; break;
    case S::kIdle: break;
  }
  UpdateCommands();
}

void MainWindow::OpenPortDialog(std::function<void(bool, int)> done) {
  const int simulated = root_->Simulated() ? root_->StandPort() : -1;
  auto* d = new StandPortDialog(
      ports_, standPort_,
      [simulated](int n) {
        return n == simulated ? std::string("встроенный имитатор стенда ПЛН5")
                              : ComPortDevicePath(n);
      },
      this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QDialog::finished, this, [this, d, done](int result) {
    const bool ok = result == QDialog::Accepted;
    if (ok) {
      standPort_ = d->Port();
      WriteSetting(settings::kComPln5, standPort_);
    }
    if (done) done(ok, d->Port());
  });
  d->open();
}

void MainWindow::ChooseVerifier(bool editMode, std::function<void(bool)> done) {
  startDialogs_->ChooseVerifier(this, editMode || verifierNames_.empty(),
                                [this, done](bool chosen, const std::string& name) {
                                  // An empty name counts as no choice, so done(true) implies that
                                  // a name was taken over.
                                  chosen = chosen && !name.empty();
                                  if (chosen) VerifierChosen(name);
                                  if (done) done(chosen);
                                });
}

// The choice itself was stored by the selection; the edited list may differ.
void MainWindow::VerifierChosen(const std::string& name) {
  verifier_ = name;
  SetStatusText(kVerifier, name);
  if (stations_) stations_->SetVerifier(name);
  ReadVerifierList();
  UpdateCommands();
}

// --- the workers' reports ------------------------------------------------------------

void MainWindow::SetStatusText(int id, const std::string& text) {
  QLabel* l = StatusControl(id);
  if (!l) return;
  const QString t = Q(text);
  // Written only when it differs, so that the line does not flicker.
  if (l->text() != t) {
    l->setText(t);
    l->setToolTip(t);
    emit StatusTextChanged(id, t);
  }
}

void MainWindow::ShowStatus(const std::string& text) { SetStatusText(kStatus, text); }

void MainWindow::ShowProductionPending(int count) {
  productionPending_ = count > 0 ? count : 0;
  if (QLabel* l = StatusControl(kProductionPending)) {
    l->setVisible(count != 0);
    SetStatusText(kProductionPending,
                  count < 0 ? std::string("БД: ?") : "В очереди БД: " + std::to_string(count));
  }
  UpdateCommands();
}
void MainWindow::ShowPassportProgress(const PassportProgress& progress) {
  if (commands_) commands_->Passports().ShowProgress(progress);
}

void MainWindow::PassportRunFinished(const PassportRunOutcome& outcome) {
  if (commands_) commands_->Passports().Finished(outcome);
}

void MainWindow::ShowOperation(const std::string& text) { SetStatusText(kOperation, text); }
void MainWindow::ShowProgress(const std::string& text) {
  SetStatusText(kProgress, text);
  progressState_.OnProgressText(text);
}

void MainWindow::ShowPass(int pass, int maxPasses) { progressState_.OnPass(pass, maxPasses); }
void MainWindow::ShowPoint(int point) { progressState_.OnPoint(point); }
void MainWindow::ResetRunProgress() { progressState_.Reset(); }

void MainWindow::ClearVerdict() {
  verdictBanner_->hide();
  verdictBanner_->clear();
}
void MainWindow::ShowControlText(int id, const std::string& text) { SetStatusText(id, text); }
void MainWindow::AppendLog(const std::string& line) { monitor_->AppendLine(line); }

void MainWindow::SetBusy(bool busy) {
  busy_ = busy;
  if (QLabel* l = lamps_[1015]) {
    l->setPixmap(LampPixmap(busy ? LampPicture::kBusy : LampPicture::kIdle));
    l->setAccessibleName(busy ? QStringLiteral("Прибор занят") : QStringLiteral("Прибор свободен"));
  }
  UpdateCommands();
}

void MainWindow::BlinkLamp(zr3::Lamp lamp) {
  auto it = lampTimers_.find(LampTimers::StartTimer(lamp));
  if (it != lampTimers_.end()) it->second->start(static_cast<int>(LampTimers::kBlinkMs));
}

// Example: StartLampTimer(1026, 1) fires 1026, which lights the device receive lamp and starts
// 1027 with 50 ms; 1027 then darkens it. If 1026 fires again while 1027 is running, start() begins
// the 50 ms anew, so the lamp stays lit through a dense run of blocks.
void MainWindow::OnLampTimer(int timerId) {
  const auto action = LampTimers::OnTimer(timerId);
  if (!action) return;
  lampTimers_[action->killTimer]->stop();
  QLabel* l = lamps_[LampTimers::ControlId(action->lamp)];
  if (!l) {
    AskModal("Не могу зажечь/погасить лампочку", "Ошибка", mb::kError);
    return;
  }
  l->setPixmap(LampPixmap(action->lit ? LampPicture::kLit : LampPicture::kDark));
  l->setProperty("lit", action->lit);
  // Counted on lighting alone, so one lit-and-dark cycle is one blink.
  if (action->lit) ++blinks_[LampTimers::ControlId(action->lamp)];
  if (action->startTimer) lampTimers_[action->startTimer]->start(static_cast<int>(action->startMs));
}

void MainWindow::OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                              unsigned style) {
  questions_.Open(this, id, text, caption, style);
}

void MainWindow::CloseQuestion(uint64_t id) { questions_.Close(id); }

int MainWindow::AskModal(const std::string& text, const std::string& caption, unsigned style) {
  // After ShutDown no box is opened; the caller gets the cancelling answer for its style straight
  // away.
  if (shutDown_) return CancelledAnswer(style);
  return AskQuestionModal(this, text, caption, style);
}

// An empty list is the order to clear the rows and hide them; any other list is added to the rows
// already collected.
void MainWindow::ShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) {
  if (entries.empty()) {
    outOfRange_.Clear();
    outOfRangeWindow_->HideRows();
    return;
  }
  outOfRange_.Append(entries);
  outOfRangeWindow_->RefillAndShow();
}
void MainWindow::ShowReportFile(const std::filesystem::path& path) {
  viewer_->ShowReportFile(path);
  UpdateCommands();
}

void MainWindow::AddRunRecord(const ResultsRecord& record) { run_->AddRunRecord(record); }

void MainWindow::RunFinished(const RunOutcome& outcome) {
  finished_.push_back(outcome);
  ResetRunProgress();
  if (outcome.completed && !outcome.verdict.empty()) {
    const bool passed = outcome.verdict == kVerdictPassed;
    std::string failed;
    const std::vector<ResultsRecord> records = run_->RunRecords();
    if (!passed && !records.empty()) failed = JudgeRecords(records.back()).failedText;
    std::string text = outcome.verdict + "   №" + outcome.serialText;
    if (!failed.empty()) text += "\nВне допуска: " + failed;
    if (ctx_.Training()) text += std::string("\n") + kTrainingMark;
    verdictBanner_->setText(Q(text));
    verdictBanner_->setAccessibleName(Q(text));
    verdictBanner_->setProperty("passed", passed);
    verdictBanner_->setStyleSheet(
        passed ? QStringLiteral("QLabel { background:#1E7B34; color:white; font-size:18pt; "
                                "font-weight:bold; padding:6px; }")
               : QStringLiteral("QLabel { background:#B00020; color:white; font-size:18pt; "
                                "font-weight:bold; padding:6px; }"));
    verdictBanner_->show();
    // The status line names the verdict, not a bare "success".
    if (outcome.stored) SetStatusText(kStatus, "Поверка завершена: " + outcome.verdict);
  }
  commands_->RunFinished(outcome, run_->RunRecords());
  run_->RunFinished();
  UpdateCommands();
  emit RunEnded();
}

// --- tool windows, help, about ----------------------------------------------------------

void MainWindow::ToggleMonitor() {
  monitor_->SetShown(!monitor_->isVisible());
  UpdateCommands();
}

void MainWindow::Help(const std::string& page, QWidget* owner, const std::string& mark) {
  std::string error;
  // A dialog's F1 shows its page in the open help window; a modal dialog
  // gets a help window of its own (the others take no input meanwhile).
  const bool modal = owner && owner->isModal();
  if (!modal && help_ && help_->isVisible() && !page.empty()) {
    help_->ShowPage(page, Q(mark));
    help_->raise();
    help_->activateWindow();
    return;
  }
  switch (helpPages_.OnHelpCommand(!modal && HelpOpen(), &error)) {
    case HelpPages::Action::kNothing:
      if (help_) help_->raise();
      break;
    case HelpPages::Action::kReportError:
      AskModal(error, kCaptionInformation, mb::kInformation);
      break;
    case HelpPages::Action::kOpen: {
      auto* view = new HelpWindow(helpPages_.Folder(), modal ? owner : this);
      view->setAttribute(Qt::WA_DeleteOnClose);
      if (modal) view->setWindowModality(Qt::ApplicationModal);
      view->ShowPage(page, Q(mark));
      view->PlaceOnScreen();
      view->show();
      KeepOnScreen(*view);
      if (!modal) help_ = view;
      break;
    }
  }
}

void MainWindow::About() {
  QMessageBox* box = MakeQuestionBox(this, TheApp().AboutText(), "О программе", mb::kOk);
  box->setObjectName("AboutBox");
  box->setIconPixmap(ProgramIcon().pixmap(32, 32));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// --- keys, closing, placement -------------------------------------------------------------

void MainWindow::ZoomReport(double step) {
  const double zoom = step == 0 ? 1.0 : std::clamp(viewer_->zoomFactor() + step, 0.3, 3.0);
  viewer_->setZoomFactor(zoom);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  // Ctrl+wheel over the report zooms it.
  if (e->type() == QEvent::Wheel && viewer_) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* wheel = static_cast<QWheelEvent*>(e);
    if (w && (w == viewer_ || viewer_->isAncestorOf(w)) &&
        (wheel->modifiers() & Qt::ControlModifier) && wheel->angleDelta().y() != 0) {
      ZoomReport(wheel->angleDelta().y() > 0 ? 0.1 : -0.1);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
      // Escape stops a run going; it ends the window only after the close
      // request, never otherwise.
      if (busy_) {
        Execute(cmd::kStop);
      } else if (closing_.KeyEndsWindow(ClosingRules::Key::kEscape)) {
        close();
      }
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();  // Enter does nothing in this window
      return;
    default: QMainWindow::keyPressEvent(e);
  }
}

void MainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Open questions are answered "no" / Cancel, their boxes go away, and the
  // workers find every later question answered the same way at once.
  bridge_.Close();
  if (import_) import_->Shutdown();
  if (stations_) stations_->Shutdown();
  if (run_) run_->Shutdown();
  SetAppMessageBoxHandler({});
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // A run going is not ended by a stray close: the operator confirms.
  // So is a passport run: closing stops it before its next device.
  const bool verifying = run_ && (busy_ || run_->Active() || (stations_ && stations_->AnyBusy()));
  const bool passports = commands_ && commands_->Passports().Running();
  if (!shutDown_ && !closeConfirmed_ && (verifying || passports)) {
    e->ignore();
    if (!closeQuestion_) {
      QPointer<MainWindow> self(this);
      closeQuestion_ =
          OpenQuestionBox(this, verifying ? kAbortAndExitQuestion : kStopPassportsAndExitQuestion,
                          "Подтверждение выполнения", mb::kQuestion, [self](int answer) {
                            if (!self) return;
                            self->closeQuestion_ = nullptr;
                            if (answer != mb::kIdYes) return;
                            self->closeConfirmed_ = true;
                            self->close();
                          });
    }
    return;
  }
  if (closeQuestion_) closeQuestion_->deleteLater();
  closing_.RequestClose();
  ShutDown();
  for (QWidget* w : {static_cast<QWidget*>(monitor_), static_cast<QWidget*>(outOfRangeWindow_),
                     static_cast<QWidget*>(import_ ? import_->Window() : nullptr),
                     static_cast<QWidget*>(help_.data()),
                     static_cast<QWidget*>(commands_ ? commands_->ArchiveSearch() : nullptr),
                     static_cast<QWidget*>(commands_ ? commands_->ReportData() : nullptr)}) {
    if (w) w->hide();
  }
  e->accept();
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (placement_.Shown()) return;
  WindowPlacement p;
  if (placement_.ReadAtFirstShow(&p)) ApplyPlacement(*this, p);
  // The window fits the screen it opens on (a small or scaled screen, a
  // placement stored on a larger one).
  KeepOnScreen(*this);
  if (ReadSetting(settings::kIoMonitorShow) != 0) monitor_->show();
  UpdateCommands();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // Moves of a hidden window are not recorded, so positioning it before it is shown does not
  // replace the stored placement. resizeEvent follows the same rule.
  if (isVisible()) placement_.OnMoved(PlacementOf(*this));
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (isVisible()) placement_.OnResized(PlacementOf(*this));
}

}  // namespace zr3
