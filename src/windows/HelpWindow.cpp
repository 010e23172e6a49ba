#include "windows/HelpWindow.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "windows/HelpPages.h"

namespace zr3 {

namespace {
QUrl PageUrl(const std::filesystem::path& folder, const std::string& page) {
  const auto hash = page.find('#');
  QUrl url = QUrl::fromLocalFile(QString::fromStdString((folder / page.substr(0, hash)).string()));
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(page.substr(hash + 1)));
  return url;
}
}  // namespace

HelpWindow::HelpWindow(std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)) {
  setWindowFlag(Qt::Window);
  setObjectName("HelpWindow");
  setWindowTitle(QStringLiteral("Справка"));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setObjectName("HelpToolBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  view_ = new QWebEngineView(this);
  view_->setObjectName("HelpView");
  back_ = bar->addAction(QStringLiteral("◀ Назад"), view_, &QWebEngineView::back);
  back_->setObjectName("HelpBack");
  back_->setToolTip(QStringLiteral("Назад (Alt+Стрелка влево)"));
  forward_ = bar->addAction(QStringLiteral("Вперёд ▶"), view_, &QWebEngineView::forward);
  forward_->setObjectName("HelpForward");
  forward_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  forward_->setToolTip(QStringLiteral("Вперёд (Alt+Стрелка вправо)"));
  bar->addSeparator();
  QAction* contents = bar->addAction(QStringLiteral("Содержание"), this, [this] { ShowPage({}); });
  contents->setObjectName("HelpContents");
  contents->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  QAction* terms =
      bar->addAction(QStringLiteral("Указатель"), this, [this] { ShowPage("terms.htm"); });
  terms->setObjectName("HelpTerms");
  bar->addSeparator();
  search_ = new QLineEdit(bar);
  search_->setObjectName("HelpSearch");
  search_->setPlaceholderText(QStringLiteral("Поиск по справке"));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(260);
  bar->addWidget(search_);
  QAction* find =
      bar->addAction(QStringLiteral("Найти"), this, [this] { ShowSearch(search_->text()); });
  find->setObjectName("HelpFind");
  connect(search_, &QLineEdit::returnPressed, this, [this] { ShowSearch(search_->text()); });
  auto* focusSearch = new QAction(this);
  focusSearch->setShortcut(QKeySequence::Find);
  connect(focusSearch, &QAction::triggered, this, [this] {
    search_->setFocus();
    search_->selectAll();
  });
  addAction(focusSearch);
  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  connect(view_, &QWebEngineView::urlChanged, this, [this] { UpdateHistoryActions(); });
  connect(view_, &QWebEngineView::loadFinished, this, [this](bool) {
    UpdateHistoryActions();
    if (!marked_.isEmpty()) view_->findText(marked_);
  });
  connect(view_, &QWebEngineView::titleChanged, this, [this](const QString& t) {
    setWindowTitle(t.isEmpty() ? QStringLiteral("Справка") : QStringLiteral("Справка: ") + t);
  });
  UpdateHistoryActions();
  resize(860, 620);
}

void HelpWindow::ShowPage(const std::string& page, const QString& mark) {
  marked_ = mark;
  view_->setUrl(PageUrl(folder_, page.empty() ? std::string("index.htm") : page));
}

void HelpWindow::ShowSearch(const QString& query) {
  const QString q = query.simplified();
  if (q.isEmpty()) return;
  const auto hits = HelpPages::Search(folder_, q.toStdString());
  QString html =
      QStringLiteral(
          "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
          "<title>Поиск: %1</title><link rel=\"stylesheet\" href=\"help.css\"></head><body>"
          "<h1>Поиск: %1</h1>")
          .arg(q.toHtmlEscaped());
  if (hits.empty()) {
    html += QStringLiteral(
        "<p>Ни на одной странице справки нет всех этих слов. Попробуйте одно слово или "
        "начало слова, либо откройте <a href=\"terms.htm\">указатель</a>.</p>");
  } else {
    html += QStringLiteral("<p>Найдено страниц: %1.</p><ol>").arg(hits.size());
    for (const auto& h : hits)
      html += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                  .arg(QString::fromStdString(h.file).toHtmlEscaped(),
                       QString::fromStdString(h.title).toHtmlEscaped());
    html += QStringLiteral("</ol>");
  }
  html += QStringLiteral("</body></html>");
  // Words stay marked on the pages opened from the list.
  view_->setHtml(html,
                 QUrl::fromLocalFile(QString::fromStdString((folder_ / "index.htm").string())));
  marked_ = q;
}

void HelpWindow::PlaceOnScreen() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = this->size().boundedTo(area.size() * 9 / 10);
  resize(size);
  QRect frame(QPoint(), size);
  frame.moveCenter(owner ? owner->frameGeometry().center() : area.center());
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  move(frame.topLeft());
}

void HelpWindow::UpdateHistoryActions() {
  back_->setEnabled(view_->history()->canGoBack());
  forward_->setEnabled(view_->history()->canGoForward());
}

DialogHelpKey::DialogHelpKey(QWidget* mainWindow, std::function<void(QWidget*)> open)
    : QObject(mainWindow), main_(mainWindow), open_(std::move(open)) {
  qApp->installEventFilter(this);
}

bool DialogHelpKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
  QWidget* window = static_cast<QWidget*>(watched)->window();
  if (window == main_ || qobject_cast<HelpWindow*>(window)) return false;
  open_(window);
  return true;
}

}  // namespace zr3
