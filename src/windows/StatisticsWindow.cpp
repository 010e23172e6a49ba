#include "windows/StatisticsWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <thread>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/StringFormat.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"

namespace zr3 {

namespace {

constexpr int kModelCount = 6;  // model codes 0..5

QDate ToQDate(const SystemTime& t) { return QDate(t.year, t.month, t.day); }
SystemTime FromQDate(const QDate& d) { return SystemTime::Make(d.year(), d.month(), d.day()); }

QChartView* NewView(QWidget* parent, const char* name) {
  auto* view = new QChartView(new QChart, parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setRenderHint(QPainter::Antialiasing);
  view->chart()->legend()->setVisible(false);
  view->setMinimumSize(360, 240);
  return view;
}

// The chart emptied of its series and axes, with a title.
QChart* Reset(QChartView* view, const QString& title) {
  QChart* chart = view->chart();
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->setTitle(title);
  return chart;
}

QValueAxis* ValueAxis(const QString& title, double min, double max) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setRange(min, max);
  return axis;
}

}  // namespace

StatisticsWindow::StatisticsWindow(std::filesystem::path resultsPath, int mode,
                                   std::vector<std::vector<std::string>> verifiers, QWidget* parent)
    : QWidget(parent, Qt::Window),
      path_(std::move(resultsPath)),
      verifierLists_(std::move(verifiers)),
      alive_(std::make_shared<bool>(true)) {
  setObjectName(QStringLiteral("StatisticsWindow"));
  setWindowTitle(QStringLiteral("Статистика поверок"));
  verifierLists_.resize(2);

  from_ = new QDateEdit(this);
  from_->setObjectName(QStringLiteral("From"));
  to_ = new QDateEdit(this);
  to_->setObjectName(QStringLiteral("To"));
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  }
  const QDate today = QDate::currentDate();
  from_->setDate(today.addYears(-1));
  to_->setDate(today);
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("Mode"));
  mode_->addItems({QStringLiteral("Поверка"), QStringLiteral("Приемочный контроль")});
  mode_->setCurrentIndex(mode == 1 ? 1 : 0);
  model_ = new QComboBox(this);
  model_->setObjectName(QStringLiteral("Model"));
  model_->addItem(QStringLiteral("Все модели"));
  for (int m = 0; m < kModelCount; ++m) model_->addItem(QStringLiteral("Модель %1").arg(m));
  verifier_ = new QComboBox(this);
  verifier_->setObjectName(QStringLiteral("Verifier"));
  FillVerifiers();
  summary_ = new QLabel(QStringLiteral("Подсчёт..."), this);
  summary_->setObjectName(QStringLiteral("Summary"));

  quantities_ = new QListWidget(this);
  quantities_->setObjectName(QStringLiteral("Quantities"));
  quantities_->setMinimumWidth(280);
  quantityLine_ = new QLabel(this);
  quantityLine_->setObjectName(QStringLiteral("QuantityLine"));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Charts"));
  views_[kHistogram] = NewView(this, "Histogram");
  views_[kControl] = NewView(this, "ControlChart");
  views_[kFailures] = NewView(this, "Failures");
  views_[kDays] = NewView(this, "Days");
  views_[kVerifiers] = NewView(this, "Verifiers");
  auto* distribution = new QWidget(this);
  auto* distributionLayout = new QVBoxLayout(distribution);
  distributionLayout->setContentsMargins(0, 0, 0, 0);
  distributionLayout->addWidget(quantityLine_);
  distributionLayout->addWidget(views_[kHistogram], 1);
  tabs_->addTab(distribution, QStringLiteral("Распределение"));
  tabs_->addTab(views_[kControl], QStringLiteral("Контрольная карта"));
  tabs_->addTab(views_[kFailures], QStringLiteral("Отказы"));
  tabs_->addTab(views_[kDays], QStringLiteral("По дням"));
  tabs_->addTab(views_[kVerifiers], QStringLiteral("По поверителям"));

  auto* png = new QPushButton(QStringLiteral("Сохранить рисунок..."), this);
  png->setObjectName(QStringLiteral("SavePng"));
  auto* csv = new QPushButton(QStringLiteral("Сохранить данные..."), this);
  csv->setObjectName(QStringLiteral("SaveCsv"));
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName(QStringLiteral("2"));

  auto* filter = new QGridLayout;
  filter->addWidget(new QLabel(QStringLiteral("С даты:"), this), 0, 0);
  filter->addWidget(from_, 0, 1);
  filter->addWidget(new QLabel(QStringLiteral("по дату:"), this), 0, 2);
  filter->addWidget(to_, 0, 3);
  filter->addWidget(new QLabel(QStringLiteral("Режим:"), this), 0, 4);
  filter->addWidget(mode_, 0, 5);
  filter->addWidget(new QLabel(QStringLiteral("Модель:"), this), 1, 0);
  filter->addWidget(model_, 1, 1);
  filter->addWidget(new QLabel(QStringLiteral("Поверитель:"), this), 1, 2);
  filter->addWidget(verifier_, 1, 3, 1, 3);
  filter->setColumnStretch(6, 1);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(quantities_);
  splitter->addWidget(tabs_);
  splitter->setStretchFactor(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(summary_, 1);
  buttons->addWidget(png);
  buttons->addWidget(csv);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filter);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  resize(1100, 640);

  // Typing a date or stepping through a list starts one computation, not
  // one per keystroke.
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(250);
  connect(debounce_, &QTimer::timeout, this, &StatisticsWindow::Recompute);
  auto later = [this] { debounce_->start(); };
  connect(from_, &QDateEdit::dateChanged, this, later);
  connect(to_, &QDateEdit::dateChanged, this, later);
  connect(mode_, &QComboBox::currentIndexChanged, this, [this, later] {
    FillVerifiers();
    later();
  });
  connect(model_, &QComboBox::currentIndexChanged, this, later);
  connect(verifier_, &QComboBox::currentIndexChanged, this, later);
  connect(quantities_, &QListWidget::currentRowChanged, this, [this] { DrawQuantityCharts(); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
    if (tab == kControl && !controlDrawn_) DrawControlChart();
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(png, &QPushButton::clicked, this, [this] {
    const Chart chart = CurrentChart();
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить рисунок"),
                                                      QString(), QStringLiteral("PNG (*.png)"));
    if (!file.isEmpty()) SavePng(chart, file.toStdString());
  });
  connect(csv, &QPushButton::clicked, this, [this] {
    const Chart chart = CurrentChart();
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить данные"),
                                                      QString(), QStringLiteral("CSV (*.csv)"));
    if (!file.isEmpty()) SaveCsv(chart, file.toStdString());
  });
}

StatisticsWindow::~StatisticsWindow() {
  if (cancel_) cancel_->store(true);
  *alive_ = false;
}

void StatisticsWindow::FillVerifiers() {
  const QString was = verifier_->currentText();
  verifier_->blockSignals(true);
  verifier_->clear();
  verifier_->addItem(QStringLiteral("Все поверители"));
  for (const std::string& v : verifierLists_[static_cast<size_t>(mode_->currentIndex() == 1)])
    verifier_->addItem(Q(v));
  const int keep = verifier_->findText(was);
  verifier_->setCurrentIndex(keep > 0 ? keep : 0);
  verifier_->blockSignals(false);
}

StatisticsFilter StatisticsWindow::Filter() const {
  StatisticsFilter f;
  f.mode = mode_->currentIndex() == 1 ? 1 : 0;
  f.from = FromQDate(from_->date());
  f.to = FromQDate(to_->date());
  if (model_->currentIndex() > 0) f.model = static_cast<uint8_t>(model_->currentIndex() - 1);
  if (verifier_->currentIndex() > 0) f.verifier = verifier_->currentText().toStdString();
  return f;
}

void StatisticsWindow::SetPeriod(const SystemTime& from, const SystemTime& to) {
  from_->setDate(ToQDate(from));
  to_->setDate(ToQDate(to));
}

void StatisticsWindow::Recompute() {
  debounce_->stop();
  if (cancel_) cancel_->store(true);
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  const uint64_t generation = ++generation_;
  ++running_;
  summary_->setText(QStringLiteral("Подсчёт..."));
  // The worker owns everything it touches; the result comes back as a
  // queued call on the window's thread, dropped when the window is gone or
  // a newer filter was asked for.
  std::thread([path = path_, filter = Filter(), cancel = cancel_,
               alive = std::weak_ptr<bool>(alive_), window = this, generation] {
    auto stats = std::make_shared<VerificationStatistics>();
    auto error = std::make_shared<std::string>();
    bool ok = false;
    {
      ResultsStore db;
      struct Collect final : QuietUserInterface {
        std::string* text;
        int Ask(const Question& q) override {
          *text = q.text;
          return mb::kIdOk;
        }
      } reporter;
      reporter.text = error.get();
      ok = db.File().Open(path.string(), false, &reporter) &&
           ComputeStatistics(db, filter, true, *stats, &reporter, cancel.get());
    }
    QMetaObject::invokeMethod(
        qApp,
        [alive, window, generation, stats, error, ok, cancel] {
          const std::shared_ptr<bool> a = alive.lock();
          if (!a || !*a) return;
          --window->running_;
          if (generation != window->generation_ || cancel->load()) return;
          if (!ok) {
            window->summary_->setText(
                error->empty() ? QStringLiteral("Файл результатов не прочитан.") : Q(*error));
            return;
          }
          window->Show(std::move(*stats));
        },
        Qt::QueuedConnection);
  }).detach();
}

void StatisticsWindow::Show(VerificationStatistics stats) {
  shown_ = std::move(stats);
  summary_->setText(QStringLiteral("Приборов: %1, годных: %2, не годных: %3")
                        .arg(shown_.devices)
                        .arg(shown_.devices - shown_.failed)
                        .arg(shown_.failed));
  FillQuantities();
  DrawFailures();
  DrawThroughput();
}

void StatisticsWindow::FillQuantities() {
  const QString was = quantities_->currentItem() ? quantities_->currentItem()->text() : QString();
  quantities_->blockSignals(true);
  quantities_->clear();
  int keep = 0;
  for (const QuantityStatistics& q : shown_.quantities) {
    const QString label = Q(q.Label());
    auto* item = new QListWidgetItem(
        QStringLiteral("%1   %2%").arg(label).arg(100.0 * q.OutsideShare(), 0, 'f', 1),
        quantities_);
    item->setData(Qt::UserRole, label);
    if (!was.isEmpty() && was.startsWith(label + QStringLiteral("   ")))
      keep = quantities_->count() - 1;
  }
  quantities_->setCurrentRow(quantities_->count() ? keep : -1);
  quantities_->blockSignals(false);
  DrawQuantityCharts();
}

const QuantityStatistics* StatisticsWindow::ChosenQuantity() const {
  const int row = quantities_->currentRow();
  if (row < 0 || row >= static_cast<int>(shown_.quantities.size())) return nullptr;
  return &shown_.quantities[static_cast<size_t>(row)];
}

void StatisticsWindow::ChooseQuantity(int row) { quantities_->setCurrentRow(row); }

void StatisticsWindow::DrawQuantityCharts() {
  const QuantityStatistics* q = ChosenQuantity();
  QChart* histogram = Reset(views_[kHistogram], q ? Q(q->Label()) : QString());
  controlDrawn_ = false;
  if (tabs_->currentIndex() == kControl) DrawControlChart();
  if (!q) {
    quantityLine_->clear();
    return;
  }
  const double mean = q->Mean(), sigma = q->StandardDeviation();
  quantityLine_->setText(
      QStringLiteral("Приборов: %1   среднее: %2   СКО: %3   вне допуска: %4 (%5%)")
          .arg(q->devices)
          .arg(mean, 0, 'f', 3)
          .arg(sigma, 0, 'f', 3)
          .arg(q->outside)
          .arg(100.0 * q->OutsideShare(), 0, 'f', 2));

  // The bins of [-1, +1] and the two beyond it.
  auto* set = new QBarSet(QStringLiteral("Приборов"));
  QStringList categories;
  categories << QStringLiteral("< -1");
  for (int b = 1; b <= QuantityStatistics::kBins; ++b)
    categories << QString::number(QuantityStatistics::BinLower(b), 'f', 1);
  categories << QStringLiteral("> +1");
  int64_t highest = 1;
  for (int64_t n : q->histogram) {
    *set << static_cast<qreal>(n);
    highest = std::max(highest, n);
  }
  auto* bars = new QBarSeries;
  bars->append(set);
  bars->setBarWidth(0.9);
  histogram->addSeries(bars);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  x->setTitleText(QStringLiteral("Положение в допуске (-1 нижняя граница, +1 верхняя)"));
  x->setLabelsAngle(-90);
  histogram->addAxis(x, Qt::AlignBottom);
  bars->attachAxis(x);
  QValueAxis* y = ValueAxis(QStringLiteral("Приборов"), 0, static_cast<double>(highest) * 1.1);
  y->setLabelFormat(QStringLiteral("%d"));
  histogram->addAxis(y, Qt::AlignLeft);
  bars->attachAxis(y);
}

void StatisticsWindow::DrawControlChart() {
  controlDrawn_ = true;
  const QuantityStatistics* q = ChosenQuantity();
  QChart* control = Reset(views_[kControl], q ? Q(q->Label()) : QString());
  if (!q) return;
  const double mean = q->Mean(), sigma = q->StandardDeviation();
  // One point per device over time; the mean and ±3σ of the period.
  // Drawn as the points of a line series without its line: a scatter series
  // makes an item of every point, far too slow for a year of devices.
  auto* points = new QLineSeries;
  points->setObjectName(QStringLiteral("Devices"));
  QPen dots(QColor(32, 96, 192));
  dots.setWidth(4);
  dots.setCapStyle(Qt::RoundCap);
  points->setPen(QPen(Qt::NoPen));
  points->setPointsVisible(true);
  points->setColor(dots.color());
  points->setMarkerSize(3);
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(q->samples.size()));
  double low = -1.2, high = 1.2;
  for (size_t i = 0; i < q->samples.size() && i < shown_.deviceTimes.size(); ++i) {
    const float p = q->samples[i];
    if (std::isnan(p)) continue;
    const SystemTime t = SystemTime::FromEpochSeconds(shown_.deviceTimes[i]);
    const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    list.append(QPointF(static_cast<qreal>(when.toMSecsSinceEpoch()), p));
    low = std::min(low, static_cast<double>(p));
    high = std::max(high, static_cast<double>(p));
  }
  points->replace(list);
  control->addSeries(points);
  const qreal first = list.isEmpty() ? 0 : list.front().x(),
              last = list.isEmpty() ? 1 : list.back().x();
  auto line = [&](double level, const QColor& color, Qt::PenStyle style) {
    auto* s = new QLineSeries;
    s->append(first, level);
    s->append(last, level);
    QPen pen(color);
    pen.setStyle(style);
    pen.setWidth(2);
    s->setPen(pen);
    control->addSeries(s);
    return s;
  };
  std::vector<QAbstractSeries*> all{points};
  if (std::isfinite(mean)) {
    all.push_back(line(mean, Qt::darkGreen, Qt::SolidLine));
    all.push_back(line(mean + 3 * sigma, Qt::red, Qt::DashLine));
    all.push_back(line(mean - 3 * sigma, Qt::red, Qt::DashLine));
    low = std::min(low, mean - 3 * sigma);
    high = std::max(high, mean + 3 * sigma);
  }
  auto* time = new QDateTimeAxis;
  time->setFormat(QStringLiteral("dd.MM.yyyy"));
  time->setTitleText(QStringLiteral("Дата поверки"));
  if (first == last) {
    time->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first) - 43200000),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first) + 43200000));
  } else {
    time->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));
  }
  control->addAxis(time, Qt::AlignBottom);
  // Far outliers would flatten the picture: the axis stops at ±3 ranges.
  QValueAxis* position = ValueAxis(QStringLiteral("Положение в допуске"), std::max(low, -3.0) - 0.1,
                                   std::min(high, 3.0) + 0.1);
  position->applyNiceNumbers();
  control->addAxis(position, Qt::AlignLeft);
  for (QAbstractSeries* s : all) {
    s->attachAxis(time);
    s->attachAxis(position);
  }
}

void StatisticsWindow::DrawFailures() {
  QChart* chart = Reset(views_[kFailures], QStringLiteral("Отказы по параметрам (НЕ ГОДЕН)"));
  if (shown_.failures.empty()) return;
  auto* set = new QBarSet(QStringLiteral("Приборов"));
  QStringList names;
  int64_t total = 0, highest = 1;
  for (const FailureCount& f : shown_.failures) {
    total += f.devices;
    highest = std::max(highest, f.devices);
  }
  // The most frequent first, then the running share of all failures.
  auto* cumulative = new QLineSeries;
  cumulative->setName(QStringLiteral("Накопленная доля, %"));
  int64_t running = 0;
  for (size_t i = 0; i < shown_.failures.size(); ++i) {
    const FailureCount& f = shown_.failures[i];
    names << Q(f.name);
    *set << static_cast<qreal>(f.devices);
    running += f.devices;
    cumulative->append(static_cast<qreal>(i),
                       100.0 * static_cast<double>(running) / static_cast<double>(total));
  }
  auto* bars = new QBarSeries;
  bars->append(set);
  chart->addSeries(bars);
  chart->addSeries(cumulative);
  auto* x = new QBarCategoryAxis;
  x->append(names);
  chart->addAxis(x, Qt::AlignBottom);
  bars->attachAxis(x);
  cumulative->attachAxis(x);
  QValueAxis* y = ValueAxis(QStringLiteral("Приборов"), 0, static_cast<double>(highest) * 1.1);
  y->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(y, Qt::AlignLeft);
  bars->attachAxis(y);
  QValueAxis* share = ValueAxis(QStringLiteral("%"), 0, 100);
  chart->addAxis(share, Qt::AlignRight);
  cumulative->attachAxis(share);
}

void StatisticsWindow::DrawThroughput() {
  // One bar pair per day or verifier: ГОДЕН and НЕ ГОДЕН devices.
  auto draw = [this](Chart which, const QString& title, const auto& rows, auto label) {
    QChart* chart = Reset(views_[which], title);
    auto* passed = new QBarSet(QStringLiteral("ГОДЕН"));
    auto* failed = new QBarSet(QStringLiteral("НЕ ГОДЕН"));
    QStringList categories;
    int64_t highest = 1;
    for (const auto& row : rows) {
      categories << label(row);
      *passed << static_cast<qreal>(row.devices - row.failed);
      *failed << static_cast<qreal>(row.failed);
      highest = std::max(highest, row.devices);
    }
    auto* bars = new QBarSeries;
    bars->append(passed);
    bars->append(failed);
    chart->addSeries(bars);
    chart->legend()->setVisible(true);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    chart->addAxis(x, Qt::AlignBottom);
    bars->attachAxis(x);
    QValueAxis* y = ValueAxis(QStringLiteral("Приборов"), 0, static_cast<double>(highest) * 1.1);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(y);
  };
  draw(kDays, QStringLiteral("Приборов в день"), shown_.days, [](const DayCount& d) {
    return QStringLiteral("%1.%2")
        .arg(d.day.day, 2, 10, QLatin1Char('0'))
        .arg(d.day.month, 2, 10, QLatin1Char('0'));
  });
  draw(kVerifiers, QStringLiteral("Приборов по поверителям"), shown_.verifiers,
       [](const VerifierCount& v) {
         return v.verifier.empty() ? QStringLiteral("(не указан)") : Q(v.verifier);
       });
}

QChartView* StatisticsWindow::View(Chart chart) {
  if (chart == kControl && !controlDrawn_) DrawControlChart();
  return views_[chart];
}

StatisticsWindow::Chart StatisticsWindow::CurrentChart() const {
  const int tab = tabs_->currentIndex();
  return tab >= 0 && tab < kChartCount ? static_cast<Chart>(tab) : kHistogram;
}

void StatisticsWindow::ShowChart(Chart chart) { tabs_->setCurrentIndex(chart); }

std::string StatisticsWindow::CsvOf(Chart chart) const {
  const QuantityStatistics* q = ChosenQuantity();
  switch (chart) {
    case kHistogram: return q ? HistogramCsv(*q) : std::string();
    case kControl: return q ? ControlChartCsv(shown_, *q) : std::string();
    case kFailures: return FailuresCsv(shown_);
    case kDays: return DaysCsv(shown_);
    case kVerifiers: return VerifiersCsv(shown_);
    case kChartCount: break;
  }
  return {};
}

bool StatisticsWindow::SaveCsv(Chart chart, const std::filesystem::path& path) {
  const std::string csv = CsvOf(chart);
  if (csv.empty()) {
    ShowInformation(this, "Нет данных для сохранения!");
    return false;
  }
  if (WriteFileAtomically(path, cp1251::FromUtf8(csv)) != 0) {
    ShowInformation(this, "Не удалось записать файл " + path.string() + "!");
    return false;
  }
  return true;
}

bool StatisticsWindow::SavePng(Chart chart, const std::filesystem::path& path) {
  QChartView* view = View(chart);
  // A chart never shown has no size yet: drawn at the size of the shown one.
  if (!view->isVisible()) view->resize(views_[CurrentChart()]->size());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!view->grab().save(&buffer, "PNG") ||
      WriteFileAtomically(path, std::string_view(bytes.constData(),
                                                 static_cast<size_t>(bytes.size()))) != 0) {
    ShowInformation(this, "Не удалось записать файл " + path.string() + "!");
    return false;
  }
  return true;
}

}  // namespace zr3
