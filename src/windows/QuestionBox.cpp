#include "windows/QuestionBox.h"

#include <QAbstractButton>

#include "app/UserInterface.h"

namespace zr3 {

int AnswerOf(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Yes: return mb::kIdYes;
    case QMessageBox::No: return mb::kIdNo;
    case QMessageBox::Ok: return mb::kIdOk;
    default: return mb::kIdCancel;
  }
}

QMessageBox* MakeQuestionBox(QWidget* parent, const std::string& text, const std::string& caption,
                             unsigned style) {
  auto* box = new QMessageBox(parent);
  box->setObjectName("QuestionBox");
  box->setWindowTitle(QString::fromStdString(caption));
  box->setText(QString::fromStdString(text));
  switch (style & 0xF0) {
    case mb::kIconError: box->setIcon(QMessageBox::Critical); break;
    case mb::kIconQuestion: box->setIcon(QMessageBox::Question); break;
    case mb::kIconExclamation: box->setIcon(QMessageBox::Warning); break;
    case mb::kIconInformation: box->setIcon(QMessageBox::Information); break;
    default: break;
  }
  // The low four bits choose the buttons; every value other than kYesNo gets a single OK.
  if ((style & 0x0F) == mb::kYesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box->setDefaultButton(QMessageBox::Yes);
    // Esc and the title bar's close button now count as a click on No, so they reach the answer
    // code as a clicked button.
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  }
  for (QAbstractButton* b : box->buttons()) b->setAccessibleName(b->text());
  return box;
}

QMessageBox* OpenQuestionBox(QWidget* parent, const std::string& text, const std::string& caption,
                             unsigned style, std::function<void(int)> answered) {
  QMessageBox* box = MakeQuestionBox(parent, text, caption, style);
  // The box deletes itself once closed, so the returned pointer must not be used after that.
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, answered](int) {
    QAbstractButton* clicked = box->clickedButton();
    const auto b = clicked ? box->standardButton(clicked) : QMessageBox::NoButton;
    int answer = AnswerOf(b);
    // With no clicked button AnswerOf has given kIdCancel, which neither kind of box offers; the
    // buttons present decide the answer instead.
    if (!clicked) answer = box->standardButtons() & QMessageBox::No ? mb::kIdNo : mb::kIdOk;
    if (answered) answered(answer);
  });
  box->open();
  return box;
}

int AskQuestionModal(QWidget* parent, const std::string& text, const std::string& caption,
                     unsigned style) {
  QMessageBox* box = MakeQuestionBox(parent, text, caption, style);
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  int answer = clicked ? AnswerOf(box->standardButton(clicked))
                       : ((style & 0x0F) == mb::kYesNo ? mb::kIdNo : mb::kIdOk);
  // Deleted only after the answer is worked out, because `clicked` belongs to the box.
  delete box;
  return answer;
}

OpenQuestions::OpenQuestions(std::function<void(uint64_t, int)> answered)
    : answered_(std::move(answered)) {}

void OpenQuestions::Open(QWidget* parent, uint64_t id, const std::string& text,
                         const std::string& caption, unsigned style) {
  std::weak_ptr<Boxes> alive = boxes_;
  const std::function<void(uint64_t, int)> answered = answered_;
  (*boxes_)[id] = OpenQuestionBox(parent, text, caption, style, [alive, answered, id](int answer) {
    const std::shared_ptr<Boxes> boxes = alive.lock();
    if (!boxes) return;
    boxes->erase(id);
    answered(id, answer);
  });
}

void OpenQuestions::Close(uint64_t id) {
  auto it = boxes_->find(id);
  if (it == boxes_->end()) return;
  QPointer<QMessageBox> box = it->second;
  boxes_->erase(it);
  if (box) {
    box->disconnect();
    box->hide();
    box->deleteLater();
  }
}

}  // namespace zr3
