// The stand port dialog's list and choice.
#include <gtest/gtest.h>

#include "stand/Pln5PortChoice.h"

namespace zr3 {
namespace {

// Checks that the choice lists only present ports, preselects the current one if it is listed, and
// accepts only a valid selection.
TEST(Pln5PortChoice, ListsPresentPortsAndKeepsTheCurrentOne) {
  uint8_t present[kPln5PortCount] = {};
  present[0] = present[3] = present[31] = 1;  // COM1, COM4, COM32
  struct Case {
    int current;
    // Index into the list, not a port number: COM4 is the second of three entries, hence 1. Port 2
    // is absent, so it gives -1, just like no current port.
    int selected;
  } cases[] = {{4, 1}, {32, 2}, {-1, -1}, {2, -1}};
  for (const Case& c : cases) {
    Pln5PortChoice choice;
    choice.Init(present, c.current);
    EXPECT_EQ(choice.Items(), (std::vector<std::string>{"COM1", "COM4", "COM32"}));
    EXPECT_EQ(choice.Selected(), c.selected) << c.current;
    int port = 0;
    std::string message;
    EXPECT_EQ(choice.Accept(&port, &message), c.selected >= 0) << c.current;
    if (c.selected >= 0)
      EXPECT_EQ(port, c.current);
    else
      EXPECT_EQ(message, "Не выбран СОМ-порт для подключения ПЛН5!");
  }
  Pln5PortChoice choice;
  choice.Init(present, -1);
  choice.Select(2);
  int port = 0;
  EXPECT_TRUE(choice.Accept(&port, nullptr));
  EXPECT_EQ(port, 32);
  choice.Select(3);  // past the list: nothing chosen
  // The list has indexes 0 to 2.
  EXPECT_FALSE(choice.Accept(&port, nullptr));
}

}  // namespace
}  // namespace zr3
