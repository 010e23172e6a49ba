#pragma once
// Message boxes in the program's four styles (information, exclamation,
// error, Yes/No question), with Russian buttons, as window-modal boxes that
// report their answer (mb::kIdYes ...) or as modal ones that return it.
#include <QMessageBox>
#include <functional>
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

}  // namespace zr3
