// Programs the main window starts as independent sessions, which the server
// neither records nor watches: the editor and a terminal window.
#ifndef VRN_UI_EDITOR_H
#define VRN_UI_EDITOR_H

#include <string>

// The parameter text for the editor: `invocation` with its first "%s"
// replaced by `fileName` (quoted when the name holds a blank, so that it stays
// one argument); an invocation without "%s" is used alone.
std::string EditorParameters(const std::string& invocation, const std::string& fileName);

// `text` as one argument of a parameter text, whatever it holds (blanks,
// double quotes, a trailing backslash).
std::string QuoteParameter(const std::string& text);

// What StartEditor did.
struct EditorStart {
  bool started = false;
  bool tableFull = false;  // the session table was full: the overflow notice said so
  std::string program;     // the program that was started
  std::string tried;       // one line per attempt, "what: outcome"
};

// Starts an editor on `fileName`. The "EDITOR" setting `editor` with its
// `invocation` when that program is found here (PATH, or a path); otherwise,
// in this order, the command of $VISUAL, the command of $EDITOR in a terminal
// window (TerminalProgram() -e ...) and xdg-open, each with the file name
// alone. The first that starts wins; the settings are never changed. Each is
// an independent session started through StartSession, so a full session
// table refuses them all with the overflow notice 11407 (tableFull).
EditorStart StartEditor(const char* editor, const char* invocation, const char* fileName);

// The text for the user when no editor started: the file, each attempt and
// how to set an editor.
std::string EditorFailureText(const std::string& fileName, const EditorStart& result);

// The terminal program: $TERMINAL, else x-terminal-emulator, else xterm
// (the first found on PATH; "" when none is).
std::string TerminalProgram();

// Opens a terminal window (TerminalProgram()); `tried` says why not when
// none started. Without a display nothing opens.
EditorStart StartTerminalWindow();

// The text for the user when no terminal window started.
std::string TerminalFailureText(const EditorStart& result);

#endif  // VRN_UI_EDITOR_H
