#pragma once
// Message boxes in the program's four styles (information, exclamation,
// error, Yes/No question), with Russian buttons, as window-modal boxes that
// report their answer (mb::kIdYes ...) or as modal ones that return it.
#include <QMessageBox>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zr3 {

QMessageBox* MakeQuestionBox(QWidget* parent, const std::string& text, const std::string& caption,
                             unsigned style);
// Opens the box without waiting; `answered` gets the answer when the
// operator closes it (not when the box is deleted unanswered).
QMessageBox* OpenQuestionBox(QWidget* parent, const std::string& text, const std::string& caption,
                             unsigned style, std::function<void(int)> answered);
int AskQuestionModal(QWidget* parent, const std::string& text, const std::string& caption,
                     unsigned style);
// The answer value of a standard button.
int AnswerOf(QMessageBox::StandardButton button);

// A window's open questions by their id (the bridge's): the operator's
// answer goes to `answered` once; a withdrawn question's box goes without
// one. Answers that come after the holder is gone are dropped.
class OpenQuestions {
 public:
  explicit OpenQuestions(std::function<void(uint64_t id, int answer)> answered);
  void Open(QWidget* parent, uint64_t id, const std::string& text, const std::string& caption,
            unsigned style);
  void Close(uint64_t id);

 private:
  using Boxes = std::map<uint64_t, QPointer<QMessageBox>>;
  std::function<void(uint64_t, int)> answered_;
  std::shared_ptr<Boxes> boxes_ = std::make_shared<Boxes>();
};

}  // namespace zr3
