// The windowed program's host over a scripted toolkit: when the window is
// created and served, the end-of-run prompt, break keys and close requests
// at every point, the inactive window, and the error box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/windowed/window_host.h"

namespace tagloom::windowed {
namespace {

using std::chrono::milliseconds;
using Time = std::chrono::steady_clock::time_point;

// The process end, which the real program never returns from.
struct Ended {
  // Thrown by the exit function that Fixture gives the host, and caught in ExitCodeOf.
  int exitCode;
};

// Records what the host asks of it; each Serve runs the next scripted user
// action, if any. A wait with nothing left to happen would block for ever,
// so it fails the test instead.
class ScriptedToolkit : public WindowToolkit {
 public:
  using Action = std::function<void(WindowInput&)>;

  // Calls in the order they came; most tests compare stretches of it, so a call added to or moved
  // in the host shows up here.
  std::vector<std::string> log;
  std::deque<Action> script;
  WindowSettings created;
  // Null until Create. It points at the screen the host owns, and tests read it after Destroy as
  // well, so that screen must outlive the window.
  const TextScreen* screen = nullptr;
  std::vector<std::string> errors;
  int serves = 0;
  // Counts the blocking calls alone, while serves counts both kinds.
  int waits = 0;

  void Create(const WindowSettings& settings, const TextScreen& s, WindowInput& input) override {
    created = settings;
    screen = &s;
    // Kept so that scripted actions can later put keys and requests where the host looks for them.
    input_ = &input;
    log.push_back("create");
  }
  void SetTitle(const std::string& title) override { log.push_back("title " + title); }
  void ScreenChanged() override { log.push_back("changed"); }
  void Beep() override { log.push_back("beep"); }
  void ShowCaret(bool on) override { log.push_back(on ? "caret on" : "caret off"); }
  void Serve(bool wait) override {
    ++serves;
    if (wait) ++waits;
    log.push_back(wait ? "wait" : "serve");
    if (!script.empty()) {
      // Moved out and taken off the queue before it runs, so each action is used for exactly one
      // Serve.
      Action action = std::move(script.front());
      script.pop_front();
      action(*input_);
    } else if (wait) {
      throw std::runtime_error("the host waits for input that never comes");
    }
  }
  void Destroy() override { log.push_back("destroy"); }
  void ShowError(std::string_view message) override {
    errors.emplace_back(message);
    log.push_back("error box");
  }

 private:
  // Set by Create, which therefore has to come before a Serve that has an action to run.
  WindowInput* input_ = nullptr;
};

// Uses up one Serve, which moves the next action on to a later one. Many scripts begin with it
// because creating the window serves once.
const ScriptedToolkit::Action kNothing = [](WindowInput&) {};
const ScriptedToolkit::Action kBreakKey = [](WindowInput& input) { input.breakKey = true; };
const ScriptedToolkit::Action kClose = [](WindowInput& input) { input.closeRequest = true; };
ScriptedToolkit::Action Type(const std::string& keys) {
  // All the keys arrive within one Serve. The string is captured by value, since the action runs
  // after the argument is gone.
  return [keys](WindowInput& input) {
    for (char c : keys) input.keys.Push(c);
  };
}

struct Fixture {
  ScriptedToolkit toolkit;
  Time now{};
  // The host comes after toolkit and now, so both exist before it and outlive it. Ending the
  // process becomes a throw, and time stands still unless a test moves it.
  TextWindowHost host{toolkit, [](int exitCode) { throw Ended{exitCode}; }, [this] { return now; }};

  // Settings are applied for every test, but no window exists until the first write.
  Fixture() { host.ApplyWindowSettings(); }

  // The exit code with which the host ended the process, or -1 when it returned.
  int ExitCodeOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const Ended& ended) {
      return ended.exitCode;
    }
    // Stands apart from the codes the host can pass in these tests, such as 255.
    return -1;
  }
  std::string Line(int line) const {
    const std::string_view text = toolkit.screen->Line(line);
    // Screen lines are padded with blanks, which are cut off here; for a line of blanks alone the
    // search gives npos and the result is empty.
    const std::size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
  }
  bool Logged(const std::string& entry) const {
    return std::find(toolkit.log.begin(), toolkit.log.end(), entry) != toolkit.log.end();
  }
  // Entries that follow the last one equal to after.
  std::vector<std::string> LogAfter(const std::string& after) const {
    // The search runs from the back, and base() of the reverse iterator is the entry just behind
    // the match. With "create", "serve", "changed" in the log, LogAfter("serve") gives "changed".
    // Without a match it is the whole log.
    const auto it = std::find(toolkit.log.rbegin(), toolkit.log.rend(), after);
    return {it.base(), toolkit.log.end()};
  }
};

TEST(WindowHost, TheFirstWriteCreatesTheWindowWithTheProgramsSettings) {
  Fixture f;
  EXPECT_EQ(f.host.state(), WindowState::kNoWindow);
  EXPECT_TRUE(f.toolkit.log.empty()) << "settings alone open no window";

  f.host.WriteLine("first line");
  EXPECT_EQ(f.host.state(), WindowState::kActive);
  EXPECT_EQ(f.toolkit.created.left, 1);
  EXPECT_EQ(f.toolkit.created.top, 1);
  EXPECT_EQ(f.toolkit.created.screen, (ScreenSize{80, 500}));
  EXPECT_EQ(f.toolkit.created.title, "TagLoom v1.00");
  EXPECT_EQ(f.toolkit.screen->size(), (ScreenSize{80, 500}));
  EXPECT_EQ(f.Line(0), "first line");
  EXPECT_EQ(f.toolkit.log, (std::vector<std::string>{"create", "serve"})) << "shown at once";
}

TEST(WindowHost, ServesAtMostEveryThirtyMillisecondsWhileWriting) {
  Fixture f;
  f.host.Write(".");
  // Creating the window has already served once, so later counts are taken relative to this.
  const int afterCreation = f.toolkit.serves;
  for (int i = 0; i < 1000; ++i) f.host.Write(".");
  EXPECT_EQ(f.toolkit.serves, afterCreation) << "no time has passed";

  f.now += milliseconds(29);
  f.host.Write(".");
  EXPECT_EQ(f.toolkit.serves, afterCreation);
  // Makes 30 ms since the last serve, the first moment at which a write serves again; 29 was one
  // too few.
  f.now += milliseconds(1);
  f.host.Write("\a");
  // More than a thousand writes since creation are reported by a single "changed" just before the
  // serve, so the window is not told of each write.
  EXPECT_EQ(f.toolkit.serves, afterCreation + 1);
  // Before it is served the window learns of the new output and sounds the bell.
  EXPECT_EQ(f.LogAfter("create"), (std::vector<std::string>{"serve", "changed", "beep", "serve"}));

  for (int i = 0; i < 300; ++i) {  // 300 ms of writes, one every millisecond
    f.now += milliseconds(1);
    f.host.Write(".");
  }
  // One serve from the step to 30 ms above, and one for every 30 of the 300 writes after it.
  EXPECT_EQ(f.toolkit.serves, afterCreation + 1 + 10);
}

TEST(WindowHost, PromptWritesAnEmptyLineAndTheQuestionThenWaitsForAKeyAndCloses) {
  Fixture f;
  f.toolkit.script = {kNothing, kNothing, Type("x")};  // the window's first serve, a wait without a key, a key
  f.host.WriteLine("last line of output");
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.EndOfRunPrompt(); }), -1);

  EXPECT_EQ(f.Line(0), "last line of output");
  EXPECT_EQ(f.Line(1), "");
  // The question ends in one blank and fills columns 0 to 27. The second blank compared is the
  // still empty cell 28, where the cursor stands.
  EXPECT_EQ(f.toolkit.screen->Line(2).substr(0, 29), "press any key to close ....  ");
  EXPECT_EQ(f.toolkit.screen->cursor(), (CellPosition{28, 2})) << "no line end after the question";
  // The wait that brought no key does not end the prompt; the host waits again.
  EXPECT_EQ(f.toolkit.waits, 2);
  EXPECT_EQ(f.LogAfter("caret on"), (std::vector<std::string>{"changed", "wait", "wait", "caret off", "destroy"}));
  EXPECT_EQ(f.host.state(), WindowState::kNoWindow);

  // With the window gone this must not create or serve one, or the log would go on behind
  // "destroy".
  f.host.EndOfProgram();  // nothing is left to wait for
  EXPECT_EQ(f.toolkit.log.back(), "destroy");
}

TEST(WindowHost, AKeyTypedWhileTheProgramWritesEndsThePromptAtOnce) {
  Fixture f;
  // Both keys go into the queue during the serve at creation, and the prompt finds them there
  // without waiting.
  f.toolkit.script = {Type("ab")};  // typed before the window's first serve ends
  f.host.WriteLine("output");
  f.host.EndOfRunPrompt();
  EXPECT_EQ(f.toolkit.waits, 0);
  EXPECT_EQ(f.toolkit.log.back(), "destroy");
}

TEST(WindowHost, ABreakKeyWhileWritingEndsTheProgramWith255AfterTheInactiveWindowIsClosed) {
  Fixture f;
  f.toolkit.script = {kNothing, kBreakKey, Type("k"), kNothing, kClose};
  f.host.WriteLine("banner");
  // Without this step the second write would not serve, and the break key next in the script would
  // not reach the host.
  f.now += milliseconds(30);
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.WriteLine("progress"); }), 255);
  EXPECT_EQ(f.LogAfter("title (Inactive TagLoom v1.00)"), (std::vector<std::string>{"wait", "wait", "wait", "destroy"}))
      << "keys do not close the inactive window; only closing it does";
  EXPECT_EQ(f.host.state(), WindowState::kNoWindow);
}

TEST(WindowHost, ClosingTheWindowWhileWritingDestroysItAndEndsTheProgramWith255) {
  Fixture f;
  f.toolkit.script = {kClose};
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.WriteLine("banner"); }), 255);
  // A close request leaves no window to keep, so there is no inactive title and no wait.
  EXPECT_EQ(f.toolkit.log, (std::vector<std::string>{"create", "serve", "destroy"}));
}

TEST(WindowHost, BreakKeyAtThePromptLeavesAnInactiveWindowAndExitCode255) {
  Fixture f;
  // One action each for the serve at creation, the wait of the prompt and the wait of the inactive
  // window.
  f.toolkit.script = {kNothing, kBreakKey, kClose};
  f.host.WriteLine("listing");
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.EndOfRunPrompt(); }), 255);
  EXPECT_TRUE(f.Logged("title (Inactive TagLoom v1.00)"));
  EXPECT_EQ(f.LogAfter("title (Inactive TagLoom v1.00)"), (std::vector<std::string>{"wait", "destroy"}));
}

TEST(WindowHost, ClosingTheWindowAtThePromptEndsTheProgramWith255) {
  Fixture f;
  f.toolkit.script = {kNothing, kClose};
  f.host.WriteLine("listing");
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.EndOfRunPrompt(); }), 255);
  // Unlike a break key at the same point, closing skips the inactive stage.
  EXPECT_FALSE(f.Logged("title (Inactive TagLoom v1.00)"));
  EXPECT_EQ(f.toolkit.log.back(), "destroy");
}

TEST(WindowHost, AtTheEndOfTheProgramTheWindowGoesInactiveAndBreakKeysNoLongerCount) {
  Fixture f;
  f.toolkit.script = {kNothing, kBreakKey, Type("q"), kClose};
  f.host.WriteLine("3 lines processed.");
  EXPECT_EQ(f.ExitCodeOf([&] { f.host.EndOfProgram(); }), -1) << "the exit code already set stands";
  // The written line has not been reported yet, so "changed" comes before the first wait. The
  // break key and the q each use up a wait without effect, and the close ends the third.
  EXPECT_EQ(f.LogAfter("serve"),
            (std::vector<std::string>{"caret off", "title (Inactive TagLoom v1.00)", "changed", "wait", "wait", "wait",
                                      "destroy"}));
}

TEST(WindowHost, TheErrorGoesIntoTheBoxNotTheWindowAndTheWindowThenWaitsInactive) {
  Fixture f;
  f.toolkit.script = {kNothing, kClose};
  f.host.WriteLine("banner");
  f.host.ReportError("I cannot find nope.txt");
  EXPECT_EQ(f.toolkit.errors, (std::vector<std::string>{"I cannot find nope.txt"}));
  EXPECT_EQ(f.Line(0), "banner");
  EXPECT_EQ(f.Line(1), "");
  // The box follows "changed" with no serve in between.
  EXPECT_EQ(f.LogAfter("serve"), (std::vector<std::string>{"changed", "error box"})) << "painted before the box";

  EXPECT_EQ(f.ExitCodeOf([&] { f.host.EndOfProgram(); }), -1);
  // No "changed" this time, because the output was already reported before the box.
  EXPECT_EQ(f.LogAfter("error box"), (std::vector<std::string>{"caret off", "title (Inactive TagLoom v1.00)", "wait",
                                                                "destroy"}));
}

}  // namespace
}  // namespace tagloom::windowed
