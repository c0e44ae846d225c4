// The windowed program's host: console output goes into a text window, errors
// into a message box, and the program ends with the end-of-run prompt or with
// an inactive window that waits to be closed. The window itself comes from a
// toolkit layer behind WindowToolkit; this part decides when the window is
// served and what the user's keys and close requests do.
//
// One thread, no timers: the window is served only while the program writes,
// waits for a key, or has ended and waits to be closed. During writes it is
// served at most every kServeInterval, which keeps a run of many lines fast.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "converter/console.h"
#include "frontend/services.h"
#include "hosts/windowed/key_queue.h"
#include "hosts/windowed/text_screen.h"
#include "hosts/windowed/window_settings.h"

namespace tagloom::windowed {

// What the host needs of a window toolkit: one text window that paints a
// TextScreen, and a modal message box.
class WindowToolkit {
 public:
  virtual ~WindowToolkit() = default;
  // Creates the window with settings and shows it. It paints screen and puts
  // what the user types, break keys and close requests into input; both
  // outlive the window.
  virtual void Create(const WindowSettings& settings, const TextScreen& screen, WindowInput& input) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Output was written: scroll so that the cursor is in view, and repaint.
  virtual void ScreenChanged() = 0;
  virtual void Beep() = 0;
  // Shows the caret at the cursor while on is set and the window has the focus.
  virtual void ShowCaret(bool on) = 0;
  // Handles the window's pending events; with wait, first waits for at least one.
  virtual void Serve(bool wait) = 0;
  // Removes the window at once.
  virtual void Destroy() = 0;
  // A modal box with caption "Error", the warning icon and one OK button,
  // owned by the window that has the keyboard focus (each layer says how it
  // finds that window); returns when the user has dismissed it. While it is
  // up the text window repaints but takes no keys and cannot be closed.
  virtual void ShowError(std::string_view message) = 0;
};

class TextWindowHost final : public Host, public Console {
 public:
  static constexpr auto kServeInterval = std::chrono::milliseconds(30);
  static constexpr char kTitle[] = "TagLoom v1.00";
  static constexpr std::string_view kPrompt = "press any key to close .... ";

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Ends the process with the exit code; never returns.
  using ProcessEnd = std::function<void(int exitCode)>;

  TextWindowHost(WindowToolkit& toolkit, ProcessEnd endProcess, Clock clock = std::chrono::steady_clock::now);

  // Host
  Console& Output() override { return *this; }
  void ApplyWindowSettings() override;
  void ReportError(std::string_view message) override;
  void EndOfRunPrompt() override;

  // Console: the first write creates the window.
  // A progress mark is a write: every write serves the window when it is due.
  void Write(std::string_view text) override;

  // At every end of the program: an active window goes inactive and stays,
  // served, until the user closes it. Returns at once when there is no window.
  void EndOfProgram();

  WindowState state() const { return state_; }

 private:
  void EnsureWindow();
  void ServeIfDue();
  // Serves the window; while the program runs, a close request or a break
  // key then ends the program (exit code 255).
  void Serve(bool wait);
  void TakeInput();
  char WaitForKey();
  void CloseWindow();
  void GoInactive();
  void WaitUntilClosed();
  [[noreturn]] void EndProcess(int exitCode);

  WindowToolkit& toolkit_;
  ProcessEnd endProcess_;
  Clock clock_;
  WindowSettings settings_;
  WindowState state_ = WindowState::kNoWindow;
  std::unique_ptr<TextScreen> screen_;
  WindowInput input_;
  bool changed_ = false;
  int bells_ = 0;
  std::chrono::steady_clock::time_point lastServe_{};
};

}  // namespace tagloom::windowed
