// Programs the main window starts as independent sessions, which the server
// neither records nor watches: the editor and a terminal window.
#ifndef VRN_UI_EDITOR_H
#define VRN_UI_EDITOR_H

#include <string>

// The parameter text for the editor: `invocation` with its first "%s"
// replaced by `fileName` (quoted when the name holds a blank, so that it stays
// one argument); an invocation without "%s" is used alone.
std::string EditorParameters(const std::string& invocation, const std::string& fileName);

// Starts `editor` on `fileName`. Its result is not looked at.
void StartEditor(const char* editor, const char* invocation, const char* fileName);

// The terminal program: $TERMINAL, else x-terminal-emulator, else xterm
// (the first found on PATH; "" when none is).
std::string TerminalProgram();

// Opens a terminal window. Without a display nothing opens and a note goes
// to standard error.
void StartTerminalWindow();

#endif  // VRN_UI_EDITOR_H
