/*
 * Shows a TextScreen in a Win32 window and collects keys, break keys and close requests in the
 * WindowInput given to Create. Create keeps pointers to both, so they must outlive the window.
 * Windows calls WindowProcedure, which finds the object and passes the message to Handle; queued
 * messages are handled while Serve runs or an error box is up. ScreenChanged follows the cursor
 * and marks the window for repainting, and Paint later draws from origin_. Scrolling by keys,
 * wheel, bars or cursor goes through ScrollTo, which keeps origin_ on the screen.
 */
#include "hosts/windowed/win32/win32_toolkit.h"

#include <algorithm>

#include "hosts/windowed/view_geometry.h"

namespace tagloom::windowed {
namespace {

constexpr char kClassName[] = "TagLoomTextWindow";
constexpr int kMargin = 2;  // pixels between the client area's edge and the text
// Lines scrolled for one notch of the mouse wheel.
constexpr int kWheelLines = 3;
constexpr int kCaretHeight = 2;  // an underline caret
constexpr UINT kErrorBoxStyle = MB_ICONEXCLAMATION | MB_OK;
static_assert(kErrorBoxStyle == 0x30);

const COLORREF kPaper = RGB(255, 255, 255);
const COLORREF kInk = RGB(0, 0, 0);

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = nullptr;  // Paint() covers the whole client area
  windowClass.lpszClassName = kClassName;
  // A second window in the same process finds the class already there.
  if (::RegisterClassExA(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ::ExitProcess(1);
  }
}

}  // namespace

Win32Toolkit::Win32Toolkit(HINSTANCE instance, int showCommand) : instance_(instance), showCommand_(showCommand) {
  // The system's fixed-pitch font for the ANSI character set: every byte of
  // the virtual screen is one character of the program's code page.
  font_ = static_cast<HFONT>(::GetStockObject(ANSI_FIXED_FONT));
}

// After an earlier Destroy() this call finds no window and does nothing. The font is a stock
// object, which need not be deleted.
Win32Toolkit::~Win32Toolkit() { Destroy(); }

// Windows calls WindowProcedure before CreateWindowExA has returned, so the pointers, the origin
// and the cell size that the handlers use are set first.
void Win32Toolkit::Create(const WindowSettings& settings, const TextScreen& screen, WindowInput& input) {
  screen_ = &screen;
  input_ = &input;
  origin_ = {};
  wheel_ = 0;
  RegisterWindowClass(instance_, WindowProcedure);

  HDC dc = ::GetDC(nullptr);
  HGDIOBJ previous = ::SelectObject(dc, font_);
  TEXTMETRICA metrics{};
  if (::GetTextMetricsA(dc, &metrics)) {
    // The cell sizes are divisors in Visible(), so they must not be 0.
    cellWidth_ = std::max<int>(1, metrics.tmAveCharWidth);
    cellHeight_ = std::max<int>(1, metrics.tmHeight);
  }
  ::SelectObject(dc, previous);
  ::ReleaseDC(nullptr, dc);

  const int left = settings.left == kToolkitPlaces ? CW_USEDEFAULT : settings.left;
  const int top = settings.top == kToolkitPlaces ? CW_USEDEFAULT : settings.top;
  destroying_ = false;
  // The last argument hands this object to WM_NCCREATE, which ties it to the new window.
  window_ = ::CreateWindowExA(0, kClassName, settings.title.c_str(), WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                              left, top, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) ::ExitProcess(1);
  UpdateScrollBars();
  ::ShowWindow(window_, showCommand_);
  ::UpdateWindow(window_);
}

void Win32Toolkit::SetTitle(const std::string& title) {
  if (window_ != nullptr) ::SetWindowTextA(window_, title.c_str());
}

// ScrollTo repaints and moves the caret when the origin changes, but text and cursor can change
// while the view stays put, so both are done here as well.
void Win32Toolkit::ScreenChanged() {
  if (window_ == nullptr) return;
  ScrollTo(windowed::FollowCursor(origin_, screen_->cursor(), Visible(), screen_->size()));
  ::InvalidateRect(window_, nullptr, FALSE);
  UpdateCaret();
}

void Win32Toolkit::Beep() { ::MessageBeep(MB_OK); }

// Stores the wish even when there is no window or no focus; UpdateCaret applies it again when the
// window gains the focus.
void Win32Toolkit::ShowCaret(bool on) {
  caretWanted_ = on;
  UpdateCaret();
}

void Win32Toolkit::Serve(bool wait) {
  // WaitMessage returns once something new is in the thread's queue (input,
  // a repaint, the caret's blink); then everything queued is handled.
  if (wait) ::WaitMessage();
  // The loop empties the queue because WaitMessage does not return for messages that an earlier
  // look at the queue has already seen.
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);  // key presses that type a character add a WM_CHAR
    ::DispatchMessageA(&message);
  }
}

void Win32Toolkit::Destroy() {
  if (window_ == nullptr) return;
  RemoveCaret();
  // DestroyWindow sends WM_DESTROY before it returns, so the mark must be set by then, or this
  // call would be recorded as a close request.
  destroying_ = true;
  ::DestroyWindow(window_);
  window_ = nullptr;
}

void Win32Toolkit::ShowError(std::string_view message) {
  // MessageBoxA needs a terminating zero, which a string_view does not promise.
  const std::string text(message);
  // This is null when no window of this thread has the focus. The box then has no owner and the
  // text window stays enabled, so boxUp_ is what keeps its input out.
  HWND owner = ::GetFocus();
  // MessageBox serves the thread's windows until it is dismissed: the text
  // window repaints, but takes no keys and no close request meanwhile, as
  // when it is the box's owner and so disabled.
  boxUp_ = true;
  ::MessageBoxA(owner, text.c_str(), "Error", kErrorBoxStyle);
  boxUp_ = false;
}

// The object travels in the creation data and is kept in the window's user data from WM_NCCREATE
// on. Messages that come before that find no object and get the default handling, as do those
// after WM_DESTROY, when window_ is null.
LRESULT CALLBACK Win32Toolkit::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* self = static_cast<Win32Toolkit*>(creation->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Toolkit*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) return ::DefWindowProcA(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32Toolkit::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // Paint() covers everything
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      ScrollTo(origin_);  // a bigger view may now pass the screen's end
      ::InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_VSCROLL:
      OnScrollBar(SB_VERT, wParam);
      return 0;
    case WM_HSCROLL:
      OnScrollBar(SB_HORZ, wParam);
      return 0;
    case WM_MOUSEWHEEL: {
      // Finer wheels send parts of a notch, so the rest is carried over. With WHEEL_DELTA 120,
      // three turns of 50 add up to 150: one notch, three lines up, and 30 kept. Turning the other
      // way gives negative values, which the division treats alike.
      wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = wheel_ / WHEEL_DELTA;
      wheel_ -= notches * WHEEL_DELTA;
      ScrollTo({origin_.column, origin_.line - notches * kWheelLines});
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_CANCEL) {  // Ctrl+Break
        if (!boxUp_) input_->breakKey = true;
      } else {
        OnScrollKey(wParam);
      }
      return 0;
    case WM_CHAR:
      // The low word of lParam counts the presses that a held key has gathered into this one
      // message.
      OnCharacter(static_cast<char>(wParam), std::max(1, static_cast<int>(LOWORD(lParam))));
      return 0;
    case WM_SETFOCUS:
      UpdateCaret();
      return 0;
    case WM_KILLFOCUS:
      RemoveCaret();
      return 0;
    case WM_CLOSE:
      // The Close command, Alt+F4: the host decides; the window stays until Destroy().
      if (!boxUp_) input_->closeRequest = true;
      return 0;
    case WM_DESTROY:
      // A window that goes without Destroy() (the session ends) counts as closed.
      if (!destroying_) input_->closeRequest = true;
      RemoveCaret();
      window_ = nullptr;
      return 0;
    default:
      return ::DefWindowProcA(window_, message, wParam, lParam);
  }
}

// The break key sets a flag instead of joining the queue, so it gets through even when the queue
// is full. Repeats that no longer fit are dropped by Push.
void Win32Toolkit::OnCharacter(char c, int repeats) {
  if (boxUp_) return;
  if (c == 3) {  // Ctrl+C
    input_->breakKey = true;
    return;
  }
  for (int i = 0; i < repeats; ++i) input_->keys.Push(c);
}

// Counts whole cells after the left and top margins: a client width of 642 with cells 8 wide gives
// 640 / 8 = 80 columns. A minimized window has an empty client area and still counts as one cell.
ScreenSize Win32Toolkit::Visible() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return {std::max(1, static_cast<int>(client.right - kMargin) / cellWidth_),
          std::max(1, static_cast<int>(client.bottom - kMargin) / cellHeight_)};
}

// Takes any origin, even one far off the screen, and clamps it here, so callers can add or
// subtract freely.
void Win32Toolkit::ScrollTo(CellPosition origin) {
  origin = ClampOrigin(origin, Visible(), screen_->size());
  if (!(origin == origin_)) {
    origin_ = origin;
    ::InvalidateRect(window_, nullptr, FALSE);
    UpdateCaret();
  }
  // Done even when the origin stays, since a new window size changes the length of the thumb.
  UpdateScrollBars();
}

void Win32Toolkit::UpdateScrollBars() {
  const ScreenSize visible = Visible();
  const ScreenSize size = screen_->size();
  // Both bars stay, disabled when the whole screen fits in that direction.
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range includes its last value, and Windows stops the thumb at nMax - nPage + 1. For 25
  // lines with 20 visible that is 24 - 20 + 1 = 5, the same limit as in ClampOrigin.
  info.nMax = size.lines - 1;
  info.nPage = static_cast<UINT>(visible.lines);
  info.nPos = origin_.line;
  ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
  info.nMax = size.columns - 1;
  info.nPage = static_cast<UINT>(visible.columns);
  info.nPos = origin_.column;
  ::SetScrollInfo(window_, SB_HORZ, &info, TRUE);
}

// One switch serves both bars because the horizontal codes, such as SB_LINELEFT, have the same
// values as the vertical ones.
void Win32Toolkit::OnScrollBar(int bar, WPARAM wParam) {
  const ScreenSize visible = Visible();
  const int page = bar == SB_VERT ? visible.lines : visible.columns;
  const int end = bar == SB_VERT ? screen_->size().lines : screen_->size().columns;
  int position = bar == SB_VERT ? origin_.line : origin_.column;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: --position; break;
    case SB_LINEDOWN: ++position; break;
    case SB_PAGEUP: position -= page; break;
    case SB_PAGEDOWN: position += page; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = end; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The position is asked for because the message itself carries just 16 bits of it.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      ::GetScrollInfo(window_, bar, &info);
      position = info.nTrackPos;
      break;
    }
    default: return;
  }
  ScrollTo(bar == SB_VERT ? CellPosition{origin_.column, position} : CellPosition{position, origin_.line});
}

void Win32Toolkit::OnScrollKey(WPARAM key) {
  ScrollKey scroll;
  switch (key) {
    case VK_UP: scroll = ScrollKey::kUp; break;
    case VK_DOWN: scroll = ScrollKey::kDown; break;
    case VK_LEFT: scroll = ScrollKey::kLeft; break;
    case VK_RIGHT: scroll = ScrollKey::kRight; break;
    case VK_PRIOR: scroll = ScrollKey::kPageUp; break;
    case VK_NEXT: scroll = ScrollKey::kPageDown; break;
    case VK_HOME: scroll = ScrollKey::kHome; break;
    case VK_END: scroll = ScrollKey::kEnd; break;
    default: return;  // function keys, Shift and the like: nothing
  }
  // A negative key state means that the key is down.
  ScrollTo(ScrollFor(scroll, ::GetKeyState(VK_CONTROL) < 0, origin_, Visible(), screen_->size()));
}

// Brings the caret in line with the wish, the focus and the cursor; it can be called at any time.
// Windows has one caret for each message queue, so it is created while this window has the focus
// and destroyed when the focus goes.
void Win32Toolkit::UpdateCaret() {
  if (window_ == nullptr) return;
  const bool wanted = caretWanted_ && ::GetFocus() == window_;
  if (!wanted) {
    RemoveCaret();
    return;
  }
  if (!caretShown_) {
    ::CreateCaret(window_, nullptr, cellWidth_, kCaretHeight);
    caretShown_ = true;
    ::ShowCaret(window_);
  }
  // The caret lies on the bottom pixels of the cursor's cell: on the fourth visible line with
  // cells 16 high, its top is 2 + 4 * 16 - 2 = 64.
  const CellPosition cursor = screen_->cursor();
  ::SetCaretPos(kMargin + (cursor.column - origin_.column) * cellWidth_,
                kMargin + (cursor.line - origin_.line + 1) * cellHeight_ - kCaretHeight);
}

void Win32Toolkit::RemoveCaret() {
  if (!caretShown_) return;
  ::DestroyCaret();
  caretShown_ = false;
}

// BeginPaint also clears the window's need for repainting; without it Windows would go on sending
// WM_PAINT.
void Win32Toolkit::Paint() {
  PAINTSTRUCT paint;
  HDC target = ::BeginPaint(window_, &paint);
  RECT client{};
  ::GetClientRect(window_, &client);
  // Drawn off screen and copied in one go, so that frequent repaints during
  // a run do not flicker.
  HDC dc = ::CreateCompatibleDC(target);
  // Made to match the target, because a new memory DC holds a monochrome bitmap and one made to
  // match that would lose the colours. The sizes are kept at 1 or more for an empty client area.
  HBITMAP bitmap = ::CreateCompatibleBitmap(target, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
  // The previous objects are put back before the end, since a bitmap cannot be deleted while it is
  // selected into a DC.
  HGDIOBJ previousBitmap = ::SelectObject(dc, bitmap);
  HGDIOBJ previousFont = ::SelectObject(dc, font_);

  HBRUSH paper = ::CreateSolidBrush(kPaper);
  ::FillRect(dc, &client, paper);
  ::DeleteObject(paper);
  ::SetTextColor(dc, kInk);
  ::SetBkMode(dc, TRANSPARENT);
  const ScreenSize visible = Visible();
  // One row more than fits is drawn, for the line cut off at the bottom edge; past the screen's
  // end VisibleText returns nothing.
  for (int row = 0; row <= visible.lines; ++row) {
    const std::string_view line = VisibleText(*screen_, origin_, row, visible.columns);
    if (line.empty()) continue;
    ::TextOutA(dc, kMargin, kMargin + row * cellHeight_, line.data(), static_cast<int>(line.size()));
  }

  ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, previousFont);
  ::SelectObject(dc, previousBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::EndPaint(window_, &paint);
}

}  // namespace tagloom::windowed
