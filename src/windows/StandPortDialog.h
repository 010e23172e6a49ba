#pragma once
// "Выбор СОМ-порта ПЛН5" (template 137): the present ports "COM%d" in a
// drop-down list (1001) under "COM порт ПЛН5:", with the device path each
// port number resolves to (Settings\Ports, else /dev/ttyS<n-1>) shown
// beneath. OK without a selection says "Не выбран СОМ-порт для
// подключения ПЛН5!" and stays open.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "stand/Pln5PortChoice.h"

class QComboBox;
class QLabel;

namespace zr3 {

// Which COM ports 1..32 exist (1 = present), as the device holder keeps it.
struct PortTable {
  uint8_t present[kPln5PortCount] = {};
  // Probing opens and closes each port's device path; without probing
  // every port counts as present.
  static PortTable Probe(bool probing);
};

class StandPortDialog : public QDialog {
  Q_OBJECT
 public:
  // `pathOf` gives the device path shown for port n.
  StandPortDialog(const PortTable& table, int currentPort, std::function<std::string(int)> pathOf,
                  QWidget* parent = nullptr);

  int Port() const { return port_; }  // after OK
  QComboBox* List() const { return list_; }
  QLabel* PathLabel() const { return path_; }

 public slots:
  void accept() override;

 private:
  void ShowPath();
  Pln5PortChoice choice_;
  std::function<std::string(int)> pathOf_;
  QComboBox* list_ = nullptr;
  QLabel* path_ = nullptr;
  int port_ = -1;
};

}  // namespace zr3
