// The text picture of the shown windows, and the console that keeps it on
// screen and answers dialogs.
#include "uitk/TextScreen.h"

#include <cmath>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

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

struct TextConsole::Impl {
  std::FILE* out;
  bool terminal;
  std::string picture;   // what is on screen now
  int pictureLines = 0;  // lines of it below the log (terminal only)

  struct Answer {
    std::string button;
    double delay;
    double seenSince = -1;  // engine time the button was first seen showing
  };
  std::vector<Answer> answers;

  // Shared with the keyboard thread, which may outlive the console.
  struct Typed {
    std::mutex mutex;
    std::deque<std::string> lines;
  };
  std::shared_ptr<Typed> typed = std::make_shared<Typed>();

  void Erase() {
    if (!terminal || pictureLines == 0) return;
    std::fprintf(out, "\x1b[%dA\x1b[J", pictureLines);
    pictureLines = 0;
  }
  void Put() {
    std::fputs(picture.c_str(), out);
    if (terminal) pictureLines = ScreenLines(picture);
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
};

TextConsole::TextConsole(std::FILE* out, bool terminal) : impl_(std::make_unique<Impl>()) {
  impl_->out = out;
  impl_->terminal = terminal;
}

TextConsole::~TextConsole() = default;

void TextConsole::Log(const std::string& line) {
  impl_->Erase();
  std::fprintf(impl_->out, "%s\n", line.c_str());
  if (impl_->terminal) impl_->Put();
  else std::fflush(impl_->out);
}

void TextConsole::AnswerAfter(std::string button, double delaySeconds) {
  impl_->answers.push_back({std::move(button), delaySeconds});
}

void TextConsole::Type(std::string line) {
  std::lock_guard lock(impl_->typed->mutex);
  impl_->typed->lines.push_back(std::move(line));
}

void TextConsole::ReadKeyboard() {
  std::thread([typed = impl_->typed] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lock(typed->mutex);
      typed->lines.push_back(line);
    }
  }).detach();
}

void TextConsole::Frame() {
  auto& root = Root::Instance();
  std::deque<std::string> lines;
  {
    std::lock_guard lock(impl_->typed->mutex);
    lines.swap(impl_->typed->lines);
  }
  if (!lines.empty() && impl_->terminal) {
    // The typed line was echoed below the picture: draw afresh under it.
    impl_->pictureLines = 0;
    impl_->picture.clear();
  }
  for (auto& line : lines) {
    auto b = line.find_first_not_of(" \t\r");
    auto e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos) continue;
    std::string key = line.substr(b, e - b + 1);
    if (!root.ClickButton(key)) Log("(no button '" + key + "' is showing)");
  }
  double now = engine::Time::UnscaledTime();
  // One drawing serves every answer's check and the redraw below, until a
  // click changes what is shown.
  std::string picture = RenderScreen();
  for (auto& a : impl_->answers) {
    const bool showing = picture.find("(" + a.button + ")") != std::string::npos ||
                         picture.find("[" + a.button + "]") != std::string::npos;
    if (!showing) {
      a.seenSince = -1;
      continue;
    }
    if (a.seenSince < 0) a.seenSince = now;
    if (now - a.seenSince >= a.delay) {
      a.seenSince = -1;
      Log("(answering: " + a.button + ")");
      if (root.ClickButton(a.button)) picture = RenderScreen();
    }
  }
  if (picture == impl_->picture) return;
  impl_->Erase();
  impl_->picture = std::move(picture);
  if (!impl_->terminal && !impl_->picture.empty()) std::fputs("\n", impl_->out);
  impl_->Put();
}

}  // namespace uitk
