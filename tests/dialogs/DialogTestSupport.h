#pragma once
// Helpers of the dialog tests (Qt Test, offscreen): message boxes caught and
// answered as they appear, modal dialogs driven step by step, controls found
// by their ids, the keys a settings.ini holds.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/Cp1251.h"
#include "support/TestSupport.h"

namespace zr3::test {

template <typename W>
W* Control(QWidget* parent, int id) {
  W* w = parent->findChild<W*>(QString::number(id));
  if (!w) qFatal("control %d not found", id);
  return w;
}

inline void Click(QWidget* parent, int id) { Control<QAbstractButton>(parent, id)->click(); }

// Answers every message box with its default (or first) button and keeps
// what it said.
class MessageCatcher : public QObject {
 public:
  struct Box {
    QString text, caption;
    QMessageBox::Icon icon;
  };
  MessageCatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  std::vector<Box> boxes;
  QStringList Texts() const {
    QStringList t;
    for (const Box& b : boxes) t << b.text;
    return t;
  }

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      boxes.push_back({box->text(), box->windowTitle(), box->icon()});
      QAbstractButton* b = box->defaultButton();
      if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
      if (b) b->click();
    }
  }
  QTimer timer_;
};

// Runs one step on each modal dialog that opens, in order (message boxes
// are left to a MessageCatcher).
class ModalScript : public QObject {
 public:
  using Step = std::function<void(QDialog*)>;
  void Then(Step step) { steps_.push_back(std::move(step)); }
  ModalScript() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  bool Done() const { return steps_.empty(); }

 private:
  void Poll() {
    if (steps_.empty()) return;
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || qobject_cast<QMessageBox*>(d) || d == last_) return;
    last_ = d;
    QObject::connect(d, &QObject::destroyed, this, [this] { last_ = nullptr; });
    QObject::connect(d, &QDialog::finished, this, [this] { last_ = nullptr; });
    Step s = std::move(steps_.front());
    steps_.pop_front();
    s(d);
  }
  std::deque<Step> steps_;
  QDialog* last_ = nullptr;
  QTimer timer_;
};

// "Section/Key" of every key the file holds (none when it does not exist).
inline std::set<std::string> IniKeys(const std::filesystem::path& file) {
  std::set<std::string> keys;
  if (!std::filesystem::exists(file)) return keys;
  const std::string text = cp1251::ToUtf8(ReadFileBytes(file));
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      keys.insert(section + "/" + line.substr(0, eq));
    }
    at = end + 1;
  }
  return keys;
}

}  // namespace zr3::test
