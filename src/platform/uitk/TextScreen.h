// What is shown, drawn as text: the windows that are showing, top first,
// each with its texts, progress bars (a bar and the value), buttons by title
// and the pages of its controllers. Hidden objects are left out. For
// example:
//
//   == GameUpdateView ==
//     Pro_Loading: [#######-------------] 37/100
//     m_Text_percent: Checking for updates 37%
//
// TextConsole keeps that picture on a terminal: it redraws it in place below
// the log lines when it changes, and, when the output is not a terminal,
// prints each new picture as plain lines. It also answers dialogs for a
// person (a typed line names a button, by name or title) or for a script (a
// button clicked once it has been showing for a delay).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace uitk {

class Window;

// Shows the item of an added package as a full-screen window whose buttons
// hide it; null, with an error logged, when either is missing. For looking
// at a package's screens without a game.
std::unique_ptr<Window> ShowItemWindow(const std::string& package, const std::string& item);
// The same for the package at path, added first (its dependencies must be
// there already).
std::unique_ptr<Window> ShowPackageWindow(const std::filesystem::path& path, const std::string& item);

// The picture of every shown window, top first; empty when none is shown.
std::string RenderScreen();
// One window's part of it.
std::string RenderWindow(const Window& window);

class TextConsole {
 public:
  // terminal: redraw in place (ANSI cursor movement) instead of appending.
  TextConsole(std::FILE* out, bool terminal);
  ~TextConsole();

  // A log line: printed above the picture.
  void Log(const std::string& line);
  // Once a frame: runs typed answers and due scripted answers, then redraws
  // the picture if it changed.
  void Frame();

  // Clicks the button (by name or title) once it has been showing for
  // delaySeconds of engine time; again each time it shows anew.
  void AnswerAfter(std::string button, double delaySeconds);
  // Reads lines from standard input on a thread of its own; each line
  // clicks the button it names in the next frame.
  void ReadKeyboard();
  // A line as if typed.
  void Type(std::string line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace uitk
