#pragma once
// The help window: the manual's pages with back and forward, the contents,
// the index of terms and a search through every page.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QLineEdit;
class QWebEngineView;

namespace zr3 {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  // `folder` holds index.htm, terms.htm and the other pages.
  explicit HelpWindow(std::filesystem::path folder, QWidget* parent = nullptr);

  // A page of the folder, maybe with "#anchor"; empty: the contents.
  // `mark`: words to mark on it (a message's entry).
  void ShowPage(const std::string& page, const QString& mark = {});
  // The pages that hold every word of `query`, as a list of links; the
  // words are marked on the page shown.
  void ShowSearch(const QString& query);

  // Inside the available area of the screen of its owner, centred on it.
  void PlaceOnScreen();

  QWebEngineView* View() const { return view_; }
  QAction* BackAction() const { return back_; }
  QAction* ForwardAction() const { return forward_; }
  QLineEdit* SearchField() const { return search_; }

 private:
  void UpdateHistoryActions();

  std::filesystem::path folder_;
  QWebEngineView* view_ = nullptr;
  QAction* back_ = nullptr;
  QAction* forward_ = nullptr;
  QLineEdit* search_ = nullptr;
  QString marked_;
};

// F1 in any window of the program but the main one (which has its own
// command): `open` gets the window the key was pressed in.
class DialogHelpKey : public QObject {
  Q_OBJECT
 public:
  DialogHelpKey(QWidget* mainWindow, std::function<void(QWidget* window)> open);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* main_;
  std::function<void(QWidget*)> open_;
};

}  // namespace zr3
