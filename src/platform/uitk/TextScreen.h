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
// the log lines when it changes. When the output is not a terminal it prints
// what changed, one line per changed line ("GameUpdateView | m_Text_percent:
// Checking 40%"), a window that appears whole and one that goes as
// "== Name == (closed)". It also answers dialogs for a person (a typed line
// names a button, by name or title; typed before the button shows, it is
// kept until one does) or for a script (a button clicked once it has been
// showing for a delay; the same screen is answered at most three times, so
// a retry that keeps failing does not loop for ever).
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
  // How often a scripted answer clicks a screen that looks the same each time.
  static constexpr int kMaxSameScreenAnswers = 3;

  // out: the picture and log lines; err: error lines. terminal: out is a
  // terminal, redrawn in place (ANSI cursor movement) instead of appended to.
  TextConsole(std::FILE* out, std::FILE* err, bool terminal);
  ~TextConsole();

  // A log line, printed above the picture.
  void Log(const std::string& line);
  // An error line on err, above the picture.
  void Error(const std::string& line);
  // Once a frame: runs a typed answer and due scripted answers, then redraws
  // the picture if it changed.
  void Frame();
  // At exit: the last picture is left drawn, whatever came after it.
  void Finish();

  // Clicks the button (by name or title) once it has been showing for
  // delaySeconds of engine time; again each time it shows anew.
  void AnswerAfter(std::string button, double delaySeconds);
  // Reads lines from standard input on a thread of its own; each line
  // clicks the button it names, in a later frame once that button shows.
  void ReadKeyboard();
  // A line as if typed.
  void Type(std::string line);
  // Typed input is over (standard input reached its end).
  void EndTyping();

  // Whether something may still click a button of what is shown: a
  // scripted answer for a shown button (not yet answered three times), a
  // typed line naming one, or a keyboard that has not reached its end.
  bool CanAnswer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace uitk
