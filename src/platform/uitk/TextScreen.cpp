// The text picture of the shown windows, and the console that keeps it on
// screen and answers dialogs.
#include "uitk/TextScreen.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "uitk/Package.h"
#include "uitk/Root.h"

namespace uitk {

namespace {

constexpr int kBarWidth = 20;

std::string Number(double v) { return fmt::format("{:g}", v); }

std::string Bar(double value, double max) {
  double f = max > 0 ? value / max : 0;
  f = std::fmax(0.0, std::fmin(1.0, f));
  int filled = static_cast<int>(std::lround(f * kBarWidth));
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

void Draw(const UiObject& o, int indent, std::string& out);

void DrawChildren(const UiComponent& c, int indent, std::string& out) {
  for (int i = 0; i < c.numChildren(); ++i) Draw(*c.GetChildAt(i), indent, out);
  for (auto& ctrl : c.controllers())
    out += std::string(indent, ' ') + ctrl->name() + ": page " + std::to_string(ctrl->selectedIndex()) +
           (ctrl->selectedPage().empty() ? "" : " (" + ctrl->selectedPage() + ")") + "\n";
}

void Draw(const UiObject& o, int indent, std::string& out) {
  if (!o.visible()) return;
  std::string pad(indent, ' ');
  if (auto* t = dynamic_cast<const TextField*>(&o)) {
    out += pad + o.name() + ": " + t->text() + "\n";
  } else if (auto* b = dynamic_cast<const Button*>(&o)) {
    out += pad + "[" + b->title() + "] (" + o.name() + ")\n";
  } else if (auto* p = dynamic_cast<const ProgressBar*>(&o)) {
    out += pad + o.name() + ": " + Bar(p->value(), p->max()) + " " + Number(p->value()) + "/" + Number(p->max()) + "\n";
  } else if (auto* l = dynamic_cast<const Loader*>(&o)) {
    if (!l->url().empty()) out += pad + o.name() + ": image " + l->url() + (l->texture() ? "" : " (not loaded)") + "\n";
  } else if (auto* g = dynamic_cast<const Graph*>(&o)) {
    if (g->nativeObject() && g->nativeObject()->wrapTarget())
      out += pad + o.name() + ": 3D " + g->nativeObject()->wrapTarget()->name() + "\n";
  } else if (auto* c = dynamic_cast<const UiComponent*>(&o)) {
    std::string inner;
    DrawChildren(*c, indent + 2, inner);
    if (!inner.empty()) out += pad + o.name() + ":\n" + inner;
  }
}

}  // namespace

std::string RenderWindow(const Window& window) {
  std::string out = "== " + window.name() + " ==\n";
  if (const UiComponent* content = window.contentPane()) DrawChildren(*content, 2, out);
  return out;
}

std::string RenderScreen() {
  auto& shown = Root::Instance().shownWindows();
  std::string out;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) out += RenderWindow(**it);
  return out;
}

std::unique_ptr<Window> ShowPackageWindow(const std::filesystem::path& path, const std::string& item) {
  Package* p = Package::AddPackage(path);
  if (!p) return nullptr;
  return ShowItemWindow(p->name(), item);
}

std::unique_ptr<Window> ShowItemWindow(const std::string& package, const std::string& item) {
  auto object = Package::CreateObject(package, item);
  auto* content = dynamic_cast<UiComponent*>(object.get());
  if (!content) return nullptr;
  object.release();
  auto window = std::make_unique<Window>();
  window->SetContentPane(UiPtr<UiComponent>(content));
  window->SetPivot(0.5f, 0.5f);
  window->MakeFullScreen();
  window->Center();
  Window* w = window.get();
  std::vector<UiObject*> todo{content};
  while (!todo.empty()) {
    UiObject* o = todo.back();
    todo.pop_back();
    if (auto* b = dynamic_cast<Button*>(o)) b->SetClickAction([w] { w->Hide(); });
    if (auto* c = dynamic_cast<UiComponent*>(o))
      for (int i = 0; i < c->numChildren(); ++i) todo.push_back(c->GetChildAt(i));
  }
  window->Show();
  return window;
}

// --- console ---------------------------------------------------------------------

namespace {

// The picture cut into its windows: each "== Name ==" header and its lines.
struct Block {
  std::string header;
  std::vector<std::string> lines;
};

std::vector<Block> Blocks(const std::string& picture) {
  std::vector<Block> blocks;
  size_t start = 0;
  for (size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = picture.substr(start, nl - start);
    if (line.starts_with("== ") || blocks.empty()) blocks.push_back({line, {}});
    else blocks.back().lines.push_back(line);
  }
  return blocks;
}

std::string Trimmed(const std::string& line) {
  auto b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = line.find_last_not_of(" \t\r");
  return line.substr(b, e - b + 1);
}

// Whether the picture shows a button of that name or title.
bool Shows(const std::string& picture, const std::string& button) {
  return picture.find("(" + button + ")") != std::string::npos || picture.find("[" + button + "]") != std::string::npos;
}

}  // namespace

struct TextConsole::Impl {
  std::FILE* out;
  std::FILE* err;
  bool terminal;
  std::string picture;   // what is on screen now
  int pictureLines = 0;  // lines of it below the log (terminal only)
  bool drawn = true;     // false once something wrote below the picture

  struct Answer {
    std::string button;
    double delay;
    double seenSince = -1;              // engine time the button was first seen showing
    std::map<std::string, int> clicks;  // by the picture it clicked
  };
  std::vector<Answer> answers;

  // Shared with the keyboard thread, which may outlive the console.
  struct Typed {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
  };
  std::shared_ptr<Typed> typed = std::make_shared<Typed>();
  std::deque<std::string> waiting;  // typed lines kept until their button shows

  void Erase() {
    if (!terminal || pictureLines == 0) return;
    std::fprintf(out, "\x1b[%dA\x1b[J", pictureLines);
    pictureLines = 0;
  }
  void Put() {
    std::fputs(picture.c_str(), out);
    if (terminal) pictureLines = ScreenLines(picture);
    drawn = true;
    std::fflush(out);
  }
  // Off a terminal: what changed between two pictures, one line per line.
  void PutChanges(const std::string& before, const std::string& after) {
    const std::vector<Block> old = Blocks(before), now = Blocks(after);
    std::string text;
    for (const Block& block : now) {
      auto match = std::find_if(old.begin(), old.end(), [&](const Block& b) { return b.header == block.header; });
      if (match == old.end()) {
        text += block.header + "\n";
        for (const auto& line : block.lines) text += line + "\n";
        continue;
      }
      const std::string name = block.header.substr(3, block.header.size() - 6);
      for (size_t i = 0; i < block.lines.size(); ++i)
        if (i >= match->lines.size() || match->lines[i] != block.lines[i]) text += name + " | " + Trimmed(block.lines[i]) + "\n";
    }
    for (const Block& block : old)
      if (std::none_of(now.begin(), now.end(), [&](const Block& b) { return b.header == block.header; }))
        text += block.header + " (closed)\n";
    std::fputs(text.c_str(), out);
    std::fflush(out);
  }
  // Rows the text takes on the terminal: a line wider than the terminal wraps.
  int ScreenLines(const std::string& text) const {
    winsize ws{};
    int columns = ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 0;
    int rows = 0;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      int width = 0;
      for (size_t i = start; i < nl; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // UTF-8: continuation bytes take no column; three-byte characters
        // (the CJK ranges) are drawn two columns wide.
        if ((c & 0xC0) != 0x80) width += (c & 0xF0) == 0xE0 ? 2 : 1;
      }
      rows += columns > 0 && width > columns ? (width + columns - 1) / columns : 1;
    }
    return rows;
  }
  void Write(std::FILE* stream, const std::string& line) {
    Erase();
    std::fflush(out);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    if (terminal) Put();
  }
  // Puts the picture on screen unless it is there already.
  void Redraw(const std::string& now) {
    if (now == picture && drawn) return;
    Erase();
    if (terminal) {
      picture = now;
      Put();
    } else {
      PutChanges(picture, now);
      picture = now;
    }
  }
  // Moves what was typed to the waiting lines; true when typing has ended
  // and nothing typed is left to take.
  bool TakeTyped() {
    std::lock_guard lock(typed->mutex);
    const bool echoed = !typed->lines.empty();
    for (auto& line : typed->lines)
      if (std::string key = Trimmed(line); !key.empty()) waiting.push_back(std::move(key));
    typed->lines.clear();
    if (echoed && terminal) {
      // The typed line was echoed below the picture: draw afresh under it.
      pictureLines = 0;
      drawn = false;
    }
    return typed->ended;
  }
};

TextConsole::TextConsole(std::FILE* out, std::FILE* err, bool terminal) : impl_(std::make_unique<Impl>()) {
  impl_->out = out;
  impl_->err = err;
  impl_->terminal = terminal;
}

TextConsole::~TextConsole() = default;

void TextConsole::Log(const std::string& line) { impl_->Write(impl_->out, line); }
void TextConsole::Error(const std::string& line) { impl_->Write(impl_->err, line); }

void TextConsole::AnswerAfter(std::string button, double delaySeconds) {
  Impl::Answer answer;
  answer.button = std::move(button);
  answer.delay = delaySeconds;
  impl_->answers.push_back(std::move(answer));
}

void TextConsole::Type(std::string line) {
  std::lock_guard lock(impl_->typed->mutex);
  impl_->typed->lines.push_back(std::move(line));
}

void TextConsole::EndTyping() {
  std::lock_guard lock(impl_->typed->mutex);
  impl_->typed->ended = true;
}

void TextConsole::ReadKeyboard() {
  std::thread([typed = impl_->typed] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lock(typed->mutex);
      typed->lines.push_back(line);
    }
    std::lock_guard lock(typed->mutex);
    typed->ended = true;
  }).detach();
}

void TextConsole::Frame() {
  auto& root = Root::Instance();
  // What this frame shows is drawn before an answer changes it, so that
  // every dialog is seen, also one a typed-ahead line answers at once.
  std::string picture = RenderScreen();
  impl_->Redraw(picture);
  bool clicked = false;
  const size_t before = impl_->waiting.size();
  impl_->TakeTyped();
  // One typed answer a frame, the oldest whose button shows: what it does
  // may change what the next one finds.
  for (auto it = impl_->waiting.begin(); it != impl_->waiting.end(); ++it)
    if (Shows(picture, *it)) {
      const std::string button = *it;
      impl_->waiting.erase(it);
      Log("(answering: " + button + ")");
      clicked = root.ClickButton(button);
      break;
    }
  for (size_t i = before; i < impl_->waiting.size(); ++i)
    if (!Shows(picture, impl_->waiting[i]))
      Log("(no button '" + impl_->waiting[i] + "' is showing; it is clicked once one shows)");

  double now = engine::Time::UnscaledTime();
  if (clicked) picture = RenderScreen();
  for (auto& a : impl_->answers) {
    if (!Shows(picture, a.button)) {
      a.seenSince = -1;
      continue;
    }
    if (a.seenSince < 0) a.seenSince = now;
    if (now - a.seenSince < a.delay) continue;
    a.seenSince = -1;
    int& clicks = a.clicks[picture];
    if (clicks >= kMaxSameScreenAnswers) continue;
    ++clicks;
    Log("(answering: " + a.button + ")");
    if (root.ClickButton(a.button)) {
      clicked = true;
      picture = RenderScreen();
    }
  }
  if (clicked) impl_->Redraw(picture);
}

void TextConsole::Finish() {
  if (impl_->terminal && !impl_->drawn) impl_->Put();
  std::fflush(impl_->out);
}

bool TextConsole::CanAnswer() {
  const bool ended = impl_->TakeTyped();
  const std::string picture = RenderScreen();
  for (const auto& line : impl_->waiting)
    if (Shows(picture, line)) return true;
  for (const auto& a : impl_->answers)
    if (Shows(picture, a.button)) {
      auto it = a.clicks.find(picture);
      if (it == a.clicks.end() || it->second < kMaxSameScreenAnswers) return true;
    }
  return !ended;
}

}  // namespace uitk
