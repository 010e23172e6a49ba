#pragma once
// What the stand port dialog ("Выбор СОМ-порта ПЛН5", template 137) shows and
// decides, without the window: the list of present ports and the choice.
#include <cstdint>
#include <string>
#include <vector>

namespace zr3 {

inline constexpr int kPln5PortCount = 32;
inline constexpr const char* kPln5PortDialogCaption = "Выбор СОМ-порта ПЛН5";
inline constexpr const char* kPln5PortLabel = "COM порт ПЛН5:";

class Pln5PortChoice {
 public:
  // `present[n - 1]` is non-zero when COMn exists; `current` is the stand
  // port (-1 = none).
  void Init(const uint8_t present[kPln5PortCount], int current);

  const std::vector<std::string>& Items() const { return m_Items; }  // "COM%d"
  int PortAt(int index) const;                                       // -1 outside the list
  int Selected() const { return m_Selected; }                        // list index or -1
  // The operator's pick; an index outside the list selects nothing.
  void Select(int index);

  // OK: true with the chosen port; false with the message the dialog shows
  // (caption "Информация") while it stays open.
  bool Accept(int* port, std::string* message) const;

 private:
  std::vector<std::string> m_Items;
  std::vector<int> m_Ports;
  int m_Selected = -1;
};

}  // namespace zr3
