// The text window and the error box with FLTK 1.3: an overlapped, sizable
// window with both scroll bars that paints the virtual screen in a
// fixed-pitch font, and a modal message box.
#pragma once

#include <memory>
#include <string>

#include "hosts/windowed/window_host.h"

namespace tagloom::windowed {

class FltkToolkit final : public WindowToolkit {
 public:
  FltkToolkit();
  ~FltkToolkit() override;

  // Connects to the display. Where none can be opened it says so in one line
  // on standard error and ends the process with exit code 1; so does every
  // later fatal error of the toolkit, such as a lost display connection.
  static void OpenDisplay();

  void Create(const WindowSettings& settings, const TextScreen& screen, WindowInput& input) override;
  void SetTitle(const std::string& title) override;
  void ScreenChanged() override;
  void Beep() override;
  void ShowCaret(bool on) override;
  void Serve(bool wait) override;
  void Destroy() override;
  void ShowError(std::string_view message) override;

  class TextWindow;

 private:
  std::unique_ptr<TextWindow> window_;
};

}  // namespace tagloom::windowed
