// The server program: start-up in its fixed order, the message loop, and the
// exit-list routine that runs on every way out.
#ifndef VRN_UI_STARTUP_H
#define VRN_UI_STARTUP_H

// Runs the server; returns only through exit() with the server's exit code:
// 0 normal end (also after SIGTERM, SIGINT or SIGHUP), 1 no ServerReadySem or
// no home directory, 2 language library or resource module missing, 3 another
// server owns the queue, 4 queue reader not started, 5 the home directory
// (VRN_SERV) does not exist or is not a directory, 6 FILES not ready.
[[noreturn]] void ServerMain(int argc, char** argv);

// The exit-list routine. Runs once; each step is harmless where its resource
// was never made. On the window thread with the loop ended it also destroys
// the windows and the application; from the process's exit list alone (an
// exit() deep inside start-up) it leaves the window system to the process end.
void ServerExitHandler();

// The language letter from the program's arguments (upper-cased second
// character of the first argument; a one-character argument gives its
// terminating zero), or `setting` without an argument.
char LanguageLetter(int argc, char** argv, char setting);

#endif  // VRN_UI_STARTUP_H
