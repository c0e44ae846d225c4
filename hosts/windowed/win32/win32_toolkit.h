// The text window and the error box over the Win32 API: a registered window
// class, an overlapped, sizable window with both scroll bars that paints the
// virtual screen in a fixed-pitch font, and the system's MessageBox.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "hosts/windowed/window_host.h"

namespace tagloom::windowed {

class Win32Toolkit final : public WindowToolkit {
 public:
  // showCommand is the show state that the system handed the program at
  // start-up (WinMain's nCmdShow); the window is shown in it.
  Win32Toolkit(HINSTANCE instance, int showCommand);
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  void Create(const WindowSettings& settings, const TextScreen& screen, WindowInput& input) override;
  void SetTitle(const std::string& title) override;
  void ScreenChanged() override;
  void Beep() override;
  void ShowCaret(bool on) override;
  void Serve(bool wait) override;
  void Destroy() override;
  // MessageBox owned by the window that GetFocus returns, caption "Error",
  // style MB_ICONEXCLAMATION | MB_OK (0x30).
  void ShowError(std::string_view message) override;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  ScreenSize Visible() const;
  void ScrollTo(CellPosition origin);
  void UpdateScrollBars();
  void OnScrollBar(int bar, WPARAM wParam);
  void OnScrollKey(WPARAM key);
  void OnCharacter(char c, int repeats);
  void UpdateCaret();
  void RemoveCaret();
  void Paint();

  HINSTANCE instance_;
  int showCommand_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  const TextScreen* screen_ = nullptr;
  WindowInput* input_ = nullptr;
  CellPosition origin_;  // the virtual screen's cell in the view's top-left corner
  int wheel_ = 0;        // mouse wheel movement not yet turned into lines
  bool caretWanted_ = false;
  bool caretShown_ = false;
  bool boxUp_ = false;       // the error box is up: keys and close requests are ignored
  bool destroying_ = false;  // Destroy() is removing the window
};

}  // namespace tagloom::windowed
