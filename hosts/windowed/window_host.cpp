/*
 * Buffers program output in a text screen and shares one thread between the program and its
 * window. The first write creates screen and window together; later writes change the screen at
 * once but reach the toolkit only when a serving is due. A serving hands over the pending repaint
 * and bells, lets the toolkit handle events, and then, while the window is active, acts on a close
 * request or break key. Once it is inactive, only a close request counts.
 */
#include "hosts/windowed/window_host.h"

#include <cstdlib>
#include <utility>

#include "frontend/exit_codes.h"

namespace tagloom::windowed {

TextWindowHost::TextWindowHost(WindowToolkit& toolkit, ProcessEnd endProcess, Clock clock)
    : toolkit_(toolkit), endProcess_(std::move(endProcess)), clock_(std::move(clock)) {}

void TextWindowHost::ApplyWindowSettings() {
  if (screen_) return;  // settings count only before the first output
  settings_.left = 1;
  settings_.top = 1;
  settings_.screen = {80, 500};
  settings_.title = kTitle;
}

void TextWindowHost::Write(std::string_view text) {
  EnsureWindow();
  bells_ += screen_->Write(text);
  changed_ = true;
  ServeIfDue();
}

void TextWindowHost::ReportError(std::string_view message) {
  if (changed_) {
    toolkit_.ScreenChanged();  // the box's own serving paints it
    changed_ = false;
  }
  toolkit_.ShowError(message);
}

void TextWindowHost::EndOfRunPrompt() {
  WriteLine("");
  Write(kPrompt);
  WaitForKey();  // which key does not matter
  CloseWindow();
}

void TextWindowHost::EndOfProgram() {
  if (state_ != WindowState::kActive) return;
  GoInactive();
  WaitUntilClosed();
}

void TextWindowHost::EnsureWindow() {
  if (state_ != WindowState::kNoWindow) return;
  screen_ = std::make_unique<TextScreen>(settings_.screen);
  input_ = WindowInput{};
  toolkit_.Create(settings_, *screen_, input_);
  state_ = WindowState::kActive;
  Serve(false);  // shows the window at once
}

void TextWindowHost::ServeIfDue() {
  if (clock_() - lastServe_ >= kServeInterval) Serve(false);
}

void TextWindowHost::Serve(bool wait) {
  if (changed_) {
    toolkit_.ScreenChanged();
    changed_ = false;
  }
  if (bells_ > 0) {
    toolkit_.Beep();
    bells_ = 0;
  }
  toolkit_.Serve(wait);
  // Read after the serving, so the interval counts from its end: a serving that takes 50 ms does
  // not make the next write due at once.
  lastServe_ = clock_();
  // An inactive window skips this, so that WaitUntilClosed sees the close request itself and
  // returns to its caller instead of ending the process here with kExitBreak.
  if (state_ == WindowState::kActive) TakeInput();
}

void TextWindowHost::TakeInput() {
  if (input_.closeRequest) {
    CloseWindow();
    EndProcess(kExitBreak);
  }
  if (input_.breakKey) {
    GoInactive();
    WaitUntilClosed();
    EndProcess(kExitBreak);
  }
}

char TextWindowHost::WaitForKey() {
  EnsureWindow();
  toolkit_.ShowCaret(true);
  while (input_.keys.empty()) Serve(true);
  toolkit_.ShowCaret(false);
  // The loop above ends only with a key in the queue, so Pop has one to give.
  return *input_.keys.Pop();
}

void TextWindowHost::CloseWindow() {
  toolkit_.Destroy();
  state_ = WindowState::kNoWindow;
  input_.closeRequest = false;
}

void TextWindowHost::GoInactive() {
  state_ = WindowState::kInactive;
  toolkit_.ShowCaret(false);
  toolkit_.SetTitle(InactiveTitle(settings_));
}

void TextWindowHost::WaitUntilClosed() {
  // Keys and break keys no longer mean anything; the window still repaints and scrolls.
  while (!input_.closeRequest) {
    input_.keys.Clear();
    input_.breakKey = false;
    Serve(true);
  }
  CloseWindow();
}

void TextWindowHost::EndProcess(int exitCode) {
  endProcess_(exitCode);
  std::abort();  // endProcess_ never returns
}

}  // namespace tagloom::windowed
