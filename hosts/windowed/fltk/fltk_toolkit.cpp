#include "hosts/windowed/fltk/fltk_toolkit.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hosts/windowed/latin1_utf8.h"
#include "hosts/windowed/view_geometry.h"

namespace tagloom::windowed {
namespace {

constexpr Fl_Font kFont = FL_COURIER;  // fixed pitch
constexpr Fl_Fontsize kFontSize = 14;
constexpr int kMargin = 2;          // pixels between the window's edge and the text
constexpr int kDefaultLines = 25;   // the default window shows 80 by 25 characters
constexpr int kWheelLines = 3;
constexpr int kBreakKeysym = 0xff6b;  // what X reports for Ctrl+Pause on most keyboards

bool g_openingDisplay = false;

// Fatal toolkit errors end the program with one line on standard error.
void ReportFatal(const char* format, ...) {
  if (g_openingDisplay) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      std::fputs("I cannot open the display: DISPLAY is not set\n", stderr);
    } else {
      std::fprintf(stderr, "I cannot open the display %s\n", display);
    }
  } else {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    for (char* c = text; *c != '\0'; ++c) {
      if (*c == '\n') *c = ' ';  // one line
    }
    std::fprintf(stderr, "%s\n", text);
  }
  std::_Exit(1);
}

// The message as a label: broken into lines of at most kBoxLineLength
// characters, at a blank where there is one, so that a long file name shows
// in full; FLTK labels turn "@..." into symbols, so "@" becomes "@@".
constexpr std::size_t kBoxLineLength = 60;

std::string BoxLabel(std::string_view message) {
  std::string wrapped;
  while (message.size() > kBoxLineLength) {
    std::size_t cut = message.rfind(' ', kBoxLineLength);
    if (cut == std::string_view::npos || cut == 0) cut = kBoxLineLength;
    wrapped.append(message.substr(0, cut));
    wrapped += '\n';
    message.remove_prefix(cut);
    if (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  }
  wrapped.append(message);
  std::string label;
  for (const char c : Latin1ToUtf8(wrapped)) {
    label += c;
    if (c == '@') label += '@';
  }
  return label;
}

}  // namespace

// The text window: a view of the virtual screen with a scroll bar on the
// right and one at the bottom. It also takes the user's keys and close
// requests into the WindowInput.
class FltkToolkit::TextWindow : public Fl_Double_Window {
 public:
  TextWindow(const WindowSettings& settings, const TextScreen& screen, WindowInput& input, int cellWidth,
             int cellHeight, int width, int height)
      : Fl_Double_Window(width, height),
        screen_(screen),
        input_(input),
        cellWidth_(cellWidth),
        cellHeight_(cellHeight),
        view_(*this, 0, 0, width - Fl::scrollbar_size(), height - Fl::scrollbar_size()),
        vertical_(width - Fl::scrollbar_size(), 0, Fl::scrollbar_size(), height - Fl::scrollbar_size()),
        horizontal_(0, height - Fl::scrollbar_size(), width - Fl::scrollbar_size(), Fl::scrollbar_size()) {
    end();
    if (settings.left != kToolkitPlaces && settings.top != kToolkitPlaces) position(settings.left, settings.top);
    copy_label(settings.title.c_str());
    resizable(view_);
    size_range(cellWidth * 10 + Fl::scrollbar_size(), cellHeight * 3 + Fl::scrollbar_size());
    callback(OnClose);
    vertical_.type(FL_VERTICAL);
    horizontal_.type(FL_HORIZONTAL);
    vertical_.callback(OnScroll, this);
    horizontal_.callback(OnScroll, this);
    vertical_.clear_visible_focus();
    horizontal_.clear_visible_focus();
    UpdateScrollbars();
  }

  void FollowCursor() { ScrollTo(windowed::FollowCursor(origin_, screen_.cursor(), Visible(), screen_.size())); }

  void SetCaret(bool on) {
    caret_ = on;
    view_.redraw();
  }

  void Repaint() { view_.redraw(); }

  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    ScrollTo(origin_);  // a bigger view may now pass the screen's end
  }

  int handle(int event) override {
    switch (event) {
      case FL_KEYBOARD:
        TakeKey();
        return 1;  // no key navigates between the widgets or closes the window
      case FL_MOUSEWHEEL:
        ScrollTo({origin_.column + Fl::event_dx() * kWheelLines, origin_.line + Fl::event_dy() * kWheelLines});
        return 1;
      default:
        return Fl_Double_Window::handle(event);
    }
  }

 private:
  class View : public Fl_Widget {
   public:
    View(TextWindow& window, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), window_(window) {}
    void draw() override { window_.DrawText(); }
    int handle(int event) override {
      switch (event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
          redraw();  // the caret shows only with the focus
          return 1;
        case FL_PUSH:
          take_focus();
          return 1;
        default:
          return Fl_Widget::handle(event);
      }
    }

   private:
    TextWindow& window_;
  };

  // Whole characters that fit into the view.
  ScreenSize Visible() const {
    return {std::max(1, (view_.w() - kMargin) / cellWidth_), std::max(1, (view_.h() - kMargin) / cellHeight_)};
  }

  void ScrollTo(CellPosition origin) {
    origin = ClampOrigin(origin, Visible(), screen_.size());
    if (!(origin == origin_)) view_.redraw();
    origin_ = origin;
    UpdateScrollbars();
  }

  void UpdateScrollbars() {
    const ScreenSize visible = Visible();
    const ScreenSize size = screen_.size();
    vertical_.value(origin_.line, std::min(visible.lines, size.lines), 0, size.lines);
    vertical_.linesize(1);
    horizontal_.value(origin_.column, std::min(visible.columns, size.columns), 0, size.columns);
    horizontal_.linesize(1);
  }

  static void OnScroll(Fl_Widget*, void* data) {
    auto& window = *static_cast<TextWindow*>(data);
    window.ScrollTo({window.horizontal_.value(), window.vertical_.value()});
  }

  static void OnClose(Fl_Widget* widget, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // Escape is a typed key here
    static_cast<TextWindow*>(widget)->input_.closeRequest = true;
  }

  void TakeKey() {
    const int key = Fl::event_key();
    const std::string_view text(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    if (text == "\x03" || (Fl::event_state(FL_CTRL) && (key == FL_Pause || key == kBreakKeysym))) {
      input_.breakKey = true;
      return;
    }
    if (text.empty()) {
      OnScrollKey(key);  // cursor, page and function keys, Shift: no character
      return;
    }
    for (const char c : Utf8ToLatin1(text)) input_.keys.Push(c);
  }

  void OnScrollKey(int key) {
    ScrollKey scroll;
    switch (key) {
      case FL_Up: scroll = ScrollKey::kUp; break;
      case FL_Down: scroll = ScrollKey::kDown; break;
      case FL_Left: scroll = ScrollKey::kLeft; break;
      case FL_Right: scroll = ScrollKey::kRight; break;
      case FL_Page_Up: scroll = ScrollKey::kPageUp; break;
      case FL_Page_Down: scroll = ScrollKey::kPageDown; break;
      case FL_Home: scroll = ScrollKey::kHome; break;
      case FL_End: scroll = ScrollKey::kEnd; break;
      default: return;
    }
    ScrollTo(ScrollFor(scroll, Fl::event_state(FL_CTRL) != 0, origin_, Visible(), screen_.size()));
  }

  void DrawText() {
    const int left = view_.x() + kMargin;
    const int top = view_.y() + kMargin;
    fl_push_clip(view_.x(), view_.y(), view_.w(), view_.h());
    fl_color(FL_WHITE);
    fl_rectf(view_.x(), view_.y(), view_.w(), view_.h());
    fl_font(kFont, kFontSize);
    fl_color(FL_BLACK);
    const ScreenSize visible = Visible();
    for (int row = 0; row <= visible.lines; ++row) {
      const std::string_view line = VisibleText(screen_, origin_, row, visible.columns);
      if (line.empty()) continue;
      const std::string text = Latin1ToUtf8(line);
      fl_draw(text.c_str(), static_cast<int>(text.size()), left, top + row * cellHeight_ + cellHeight_ - fl_descent());
    }
    if (caret_ && Fl::focus() == &view_) {
      const CellPosition cursor = screen_.cursor();
      const int x = left + (cursor.column - origin_.column) * cellWidth_;
      const int y = top + (cursor.line - origin_.line) * cellHeight_ + cellHeight_ - 2;
      fl_rectf(x, y, cellWidth_, 2);  // an underline caret
    }
    fl_pop_clip();
  }

  const TextScreen& screen_;
  WindowInput& input_;
  int cellWidth_;
  int cellHeight_;
  View view_;
  Fl_Scrollbar vertical_;
  Fl_Scrollbar horizontal_;
  CellPosition origin_;
  bool caret_ = false;
};

namespace {

// The error box: caption "Error", an exclamation-mark icon, the message, OK.
class ErrorBox : public Fl_Window {
 public:
  explicit ErrorBox(std::string_view message)
      : Fl_Window(100, 100, "Error"), text_(BoxLabel(message)) {
    constexpr int kPad = 12;
    constexpr int kIcon = 44;
    constexpr int kButtonWidth = 90;
    constexpr int kButtonHeight = 28;
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textWidth = 0;
    int textHeight = 0;
    fl_measure(text_.c_str(), textWidth, textHeight);
    textWidth = std::max(textWidth + 4, 160);
    textHeight = std::max(textHeight, kIcon);
    const int width = kPad + kIcon + kPad + textWidth + kPad;
    const int height = kPad + textHeight + kPad + kButtonHeight + kPad;
    size(width, height);

    icon_ = new Fl_Box(kPad, kPad, kIcon, kIcon, "!");
    icon_->box(FL_OVAL_BOX);
    icon_->color(FL_YELLOW);
    icon_->labelfont(FL_HELVETICA_BOLD);
    icon_->labelsize(30);
    icon_->labelcolor(FL_BLACK);

    message_ = new Fl_Box(kPad + kIcon + kPad, kPad, textWidth, textHeight);
    message_->label(text_.c_str());
    message_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

    ok_ = new Fl_Return_Button((width - kButtonWidth) / 2, height - kPad - kButtonHeight, kButtonWidth,
                               kButtonHeight, "OK");
    ok_->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    end();
    set_modal();
  }

 private:
  std::string text_;
  Fl_Box* icon_ = nullptr;
  Fl_Box* message_ = nullptr;
  Fl_Return_Button* ok_ = nullptr;
};

}  // namespace

FltkToolkit::FltkToolkit() = default;
FltkToolkit::~FltkToolkit() = default;

void FltkToolkit::OpenDisplay() {
  Fl::fatal = ReportFatal;
  // Opening the display also opens Xlib's input method, which parses the
  // locale's whole compose table (a third of the program's start-up work
  // under a UTF-8 locale). Every key only ends a wait here, so composed
  // characters are of no use: an empty table, unless the user names one.
  ::setenv("XCOMPOSEFILE", "/dev/null", 0);
  g_openingDisplay = true;
  Fl::screen_count();  // connects to the display
  g_openingDisplay = false;
}

void FltkToolkit::Create(const WindowSettings& settings, const TextScreen& screen, WindowInput& input) {
  fl_font(kFont, kFontSize);
  const int cellWidth = std::max(1, static_cast<int>(std::ceil(fl_width('M'))));
  const int cellHeight = std::max(1, fl_height());
  int screenX = 0;
  int screenY = 0;
  int screenW = 0;
  int screenH = 0;
  Fl::screen_work_area(screenX, screenY, screenW, screenH);
  const int columns = std::min(settings.screen.columns, 80);
  const int lines = std::min(settings.screen.lines, kDefaultLines);
  const int width = std::min(columns * cellWidth + 2 * kMargin + Fl::scrollbar_size(), screenW);
  const int height = std::min(lines * cellHeight + 2 * kMargin + Fl::scrollbar_size(), screenH);
  window_ = std::make_unique<TextWindow>(settings, screen, input, cellWidth, cellHeight, width, height);
  window_->show();
}

void FltkToolkit::SetTitle(const std::string& title) {
  if (window_) window_->copy_label(title.c_str());
}

void FltkToolkit::ScreenChanged() {
  if (!window_) return;
  window_->FollowCursor();
  window_->Repaint();
}

void FltkToolkit::Beep() { fl_beep(FL_BEEP_DEFAULT); }

void FltkToolkit::ShowCaret(bool on) {
  if (window_) window_->SetCaret(on);
}

void FltkToolkit::Serve(bool wait) {
  if (wait) {
    Fl::wait();
  } else {
    Fl::check();
  }
}

void FltkToolkit::Destroy() {
  if (!window_) return;
  window_->hide();
  window_.reset();
  Fl::flush();
}

void FltkToolkit::ShowError(std::string_view message) {
  // The owner is the program's window that has the keyboard focus. X gives a
  // new window the focus some time after it is shown, so until then the text
  // window counts as having it.
  Fl_Widget* focus = Fl::focus();
  Fl_Window* owner = focus != nullptr ? focus->top_window() : window_.get();
  ErrorBox box(message);
  if (owner != nullptr && owner->shown()) {
    box.position(owner->x() + (owner->w() - box.w()) / 2, owner->y() + (owner->h() - box.h()) / 2);
    Fl::first_window(owner);  // FLTK makes a modal window transient for the first window
  }
  box.show();
  while (box.shown()) Fl::wait();
}

}  // namespace tagloom::windowed
