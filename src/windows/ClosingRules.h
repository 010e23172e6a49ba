#pragma once
// How the main window ends: only the close request ("Выход", the window's
// close button) lets Escape or Cancel end it; Enter never does anything.
namespace zr3 {

class ClosingRules {
 public:
  enum class Key { kEnter, kEscape };
  // The close request: from now on the window may end.
  void RequestClose() { closing_ = true; }
  bool Closing() const { return closing_; }
  // Whether a key ends the window.
  bool KeyEndsWindow(Key key) const { return key == Key::kEscape && closing_; }

 private:
  bool closing_ = false;
};

}  // namespace zr3
