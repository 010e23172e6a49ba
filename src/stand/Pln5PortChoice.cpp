/*
 * Builds two parallel lists from the port presence flags, labels and numbers, and keeps the choice
 * as a position in them, which Accept turns back into a port number.
 */
#include "stand/Pln5PortChoice.h"

namespace zr3 {

void Pln5PortChoice::Init(const uint8_t present[kPln5PortCount], int current) {
  m_Items.clear();
  m_Ports.clear();
  m_Selected = -1;
  for (int n = 1; n <= kPln5PortCount; ++n) {
    if (!present[n - 1]) continue;
    // A current port that is not present leaves the selection at -1, so Accept refuses until
    // Select succeeds.
    if (n == current) m_Selected = static_cast<int>(m_Ports.size());
    m_Items.push_back("COM" + std::to_string(n));
    m_Ports.push_back(n);
  }
}

int Pln5PortChoice::PortAt(int index) const {
  return index >= 0 && index < static_cast<int>(m_Ports.size())
             ? m_Ports[static_cast<size_t>(index)]
             : -1;
}

void Pln5PortChoice::Select(int index) { m_Selected = PortAt(index) > 0 ? index : -1; }

bool Pln5PortChoice::Accept(int* port, std::string* message) const {
  if (m_Selected < 0) {
    if (message) *message = "Не выбран СОМ-порт для подключения ПЛН5!";
    return false;
  }
  if (port) *port = PortAt(m_Selected);
  return true;
}

}  // namespace zr3
