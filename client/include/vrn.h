/*
 * vrn.h - the client library libkvl_vrn: connect a test program to the trace
 * server vrnserv, register processes and threads under readable names, send
 * trace messages and switch trace files. Usable from C and C++.
 *
 * Conventions
 *
 * - Results. Functions that send return a VRN_BOOL: TRUE (1) when the request
 *   was accepted (written into the process's region for the server, or into
 *   the server's queue), FALSE (0) when it was not. Nothing
 *   is ever answered: TRUE does not mean that the server has acted on it yet.
 *   VrnDeRegister returns the registration counter and VrnStopProcess one of
 *   the VRN_STOP_ codes instead; both are documented below.
 *
 * - What a crash loses. Each process writes its requests into shared memory
 *   of its own (its region: 64 lanes, one per thread, of 512 KiB each, some
 *   5,000 typical lines per thread; while many processes send at once, the
 *   server lets each lane fill less, so that all of them together hold some
 *   600,000 lines and no full lane waits long), which it hands to the server; accepted
 *   requests wait there until the server has written them to its files. The
 *   server marks what it has written after each batch of up to 256 lines, so
 *   a server that is killed leaves the rest in the region and the next server
 *   writes it (see Restart): at most one batch, 256 lines, is written twice,
 *   and nothing whose call returned TRUE is lost unless the machine itself
 *   goes down. While no server runs, a process goes on writing into its
 *   region until a thread's lane is full; then a send waits its 2 seconds and
 *   fails, as with a full queue (see Waiting and Lost lines).
 *   A process that ends while its region holds lines that no server has
 *   written (its server was killed and no new one came yet) hands the region
 *   to a server that runs at its end, or that starts within 2 seconds, and
 *   waits, at most those 2 seconds in all, until that server has written
 *   them; VrnStopProcess does this, and so does the process's exit (a return
 *   from main, exit(), the library's unloading), whose wait does not repeat
 *   one that VrnStopProcess made in vain. The end never starts a server. When
 *   none comes, the library writes one line on standard error:
 *     vrn: 120 trace lines of process 4242 are not written: the trace server
 *     ended and no new one took them within 2 seconds of the process's end
 *   (one line). A process that ends by _exit or a fatal signal loses them
 *   without a word. Lines that other threads send while the process ends
 *   are not waited for.
 *   A polite stop of the server (SIGTERM, SIGINT, SIGHUP, vrnctl stop)
 *   writes every request accepted before it and leaves the region empty;
 *   from the moment it begins, sends are refused: a request that finds the
 *   server stopping fails (FALSE, a trace message counted as lost) unless a
 *   new server already reads the queue, which then takes it.
 *   VRN_TRANSPORT=socket makes the process send every request on the queue
 *   socket instead (for comparison and tests); so does a server that does not
 *   take regions of this library's version. There accepted requests wait in
 *   the server's memory until it carries them out: up to 16,384 of them (its
 *   backlog) and about ten more in the system's socket buffer, and a server
 *   that is killed loses those, at most about 16,400 lines.
 *
 * - A process that ends without VrnStopProcess (a crash, _exit, or simply
 *   returning from main) while registered: once the server has written
 *   everything the process sent, it gives its entries back as VrnStopProcess
 *   would (its files closed with their footers), after one line of its own
 *   in the process's file and the view: "Process 4242 ended without
 *   deregistering".
 *
 * - Restart. When the server has gone and a new one runs (started by any
 *   program's VrnInitProcess, or by hand), the library reconnects at its next
 *   send, before that request: it registers the process's threads again under
 *   their names, the first-registered thread first (the first registration
 *   names the process), and reopens each thread's trace file for append, with
 *   its append and tracing switches as they were. The file shows the restart
 *   as a form-feed line and the header; the lines after it follow in the same
 *   file. Then the lines that the process wrote into its region while no
 *   server ran follow, in the order of their calls, then newer ones. With
 *   VRN_TRANSPORT=socket, lines sent while no server ran are lost (those
 *   sends return FALSE).
 *
 * - Lost lines are counted and shown. A trace message (VrnWriteTrace,
 *   VrnWriteString, the script reader's messages) that the server did not
 *   take - the queue stayed full for the 2-second wait, or was still full
 *   after one, or the server had gone - is counted for the whole process;
 *   after the process lost its server, a message that finds none to connect
 *   to counts too. After the next request that the server takes, the thread
 *   that sent it sends one more trace message of its own, so that its trace
 *   file and the server's view show the gap where it was:
 *     *** 37 trace lines of this process were lost between 2024-05-13
 *     14:03:12.45 and this line: the trace server did not take them ***
 *   (one line; for a single line: "*** 1 trace line of this process was lost
 *   at 2024-05-13 14:03:12.45: the trace server did not take it ***"). The
 *   time is the local time of the first lost line; the line's own time stamp
 *   is the end of the gap. It is formatted by the server like every trace
 *   message, and the count starts again after it. Nothing is sent while every
 *   send succeeds, and nothing for other requests (registrations, switches),
 *   whose FALSE result tells the caller. The message comes after the
 *   caller's request and takes nothing from its result or its text limit.
 *   VrnStopProcess sends it, when due, before its stop request. A program
 *   that never had a server, or whose lines were sent after VrnStopProcess,
 *   counts nothing. A forked child starts with nothing counted.
 *
 * - Requests. Every call turns into one or two requests on the server queue.
 *   Each request carries the caller's local date and time, the calling
 *   thread's kernel thread id (gettid) and one text. The server knows the
 *   sender's process id from the kernel.
 *
 * - Text limits. A request carries at most VRN_MAX_TEXT (2051) characters; a
 *   longer text is cut after 2051 characters and sent, always NUL-terminated.
 *   VrnWriteTrace formats at most VRN_MAX_TRACE (2048) characters; longer
 *   output is cut. A NULL text or format is taken as the empty string.
 *   Texts are sent byte for byte (UTF-8 is passed through unchanged).
 *
 * - Connection. One connection per process, shared by all its threads. It is
 *   made by VrnInitProcess (which starts the server when none runs), or lazily
 *   by the first VrnRegisterProcess, VrnWriteTrace or VrnWriteString (which
 *   only open the queue of a running server). All other functions send
 *   nothing and return FALSE while the process is not connected. When a send
 *   finds that the server has gone, the library lets go of the connection and
 *   of the ready semaphore (so that a later VrnInitProcess can start a new
 *   server); when a new server already reads the queue, it reconnects at once
 *   (see Restart) and the request goes there, else the send fails and the
 *   next connecting call reaches a server started later. Sends never start a
 *   server.
 *
 * - No server running. VrnRegisterProcess, VrnWriteTrace and VrnWriteString
 *   fail quietly (FALSE, nothing sent) and never start a server. Only
 *   VrnInitProcess starts one, and it signals its failures by tones (see
 *   there); the library prints or shows nothing else but the one line of a
 *   process that ends with lines no server will write (What a crash loses).
 *
 * - Threads. Every function may be called from any thread at any time.
 *   Trace messages take no lock; the calls that register, open, close or
 *   switch take a short one to note what the process has registered (for a
 *   restart), and connecting takes one.
 *
 * - Waiting. No function waits for the server to act, but for the end of a
 *   process whose server was killed (What a crash loses). A send waits only
 *   when the server's queue, or the calling thread's lane of the region, is
 *   full, at most 2 seconds; after a send that timed out,
 *   later sends do not wait (they fail at once while the queue stays full)
 *   until one succeeds. VrnInitProcess waits up to 12 seconds for a server
 *   to come up.
 *
 * - Environment. VRN_RUNTIME_DIR names the folder of the queue and the
 *   semaphore (default $XDG_RUNTIME_DIR/vrn, else /tmp/vrn-UID). A relative
 *   value is taken from the working directory when the library first uses it
 *   and kept, also after the program changes directory; a server that the
 *   library starts gets it, and a relative VRN_SERV, as absolute paths.
 *   VRN_TONE_LOG, when set, writes tones to that file instead of playing
 *   them. VRN_TRANSPORT=socket sends on the queue socket instead of the
 *   region; VRN_REGION_KIB sets the size of a region's lane in KiB (a power
 *   of two from 64 to 16384; 512 otherwise). Both are read once, at the
 *   first connection and the first region.
 */
#ifndef VRN_H
#define VRN_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define VRN_API __attribute__((visibility("default")))
#define VRN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VRN_API
#define VRN_PRINTF(fmt, args)
#endif

/* The library's truth value: 0 is FALSE, anything else TRUE. BOOL, TRUE and
 * FALSE are provided as well unless the program has them already (or defines
 * VRN_NO_BOOL before including this header). */
typedef int VRN_BOOL;
#if !defined(VRN_NO_BOOL) && !defined(BOOL) && !defined(VRN_BOOL_DEFINED)
#define VRN_BOOL_DEFINED 1
typedef int BOOL;
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Longest text that one request carries, and longest VrnWriteTrace message. */
#define VRN_MAX_TEXT 2051
#define VRN_MAX_TRACE 2048

/*
 * Connects the process to the trace server and registers the calling thread
 * (and with it the process) as `name`.
 *
 * When no server runs, creates the server's ready semaphore and starts the
 * program "vrnserv" from PATH with the argument "-" followed by `language`
 * (for example "-E"), detached from the caller. Then waits up to 12000 ms for
 * the server to be ready, opens its queue and sends the registration as
 * VrnRegisterProcess(name) does (a FALSE from it leaves the thread
 * unregistered, as there). Of several programs calling this at the same
 * moment, only one starts a server; the others wait for it.
 *
 * A semaphore left posted by a server that was killed is free as soon as the
 * system has ended that server (which can take some 100 ms): until then, and
 * for at most 1 second, the call looks again, then starts a new server as on
 * a first call. A process that called this before and whose server has gone
 * lets go of its own semaphore handle here, so its second call starts or
 * finds a server too.
 *
 * Failures sound tones and return FALSE:
 * - the semaphore cannot be created: seven tones of 100 ms at 220, 440, 880,
 *   440, 220, 440, 880 Hz;
 * - the server is not ready within 12000 ms: four falling tones of 200 ms at
 *   1760, 880, 440, 220 Hz;
 * - the queue cannot be opened after the wait: four rising tones of 200 ms at
 *   220, 440, 880, 1760 Hz (no server is started in this case). This is the
 *   case while another live program still holds the semaphore of a server
 *   that has ended; once that program's next send has failed, it has let go
 *   of it and a new call starts a server.
 *
 * Returns TRUE when the registration request was queued. Blocks for at most
 * 13 seconds plus the server's start.
 */
VRN_API VRN_BOOL VrnInitProcess(const char* name, char language);

/*
 * Registers the calling thread under `name` (RQ_REGISTER with the name; cut
 * at 2051 characters). Connects to a running server first when needed (never
 * starts one). Returns TRUE when queued; each TRUE adds one to the process's
 * registration counter. FALSE (no server, or its queue stayed full for the
 * 2-second wait) leaves the thread unregistered: its trace messages then go
 * where the server puts those of unregistered threads (by its settings, to
 * its process's file or to none), and those that reach no file are counted
 * per process in `vrnctl status`. Call it again to register.
 */
VRN_API VRN_BOOL VrnRegisterProcess(const char* name);

/*
 * Formats a message as printf does (at most 2048 characters, longer output
 * cut) and sends it as a trace message of the calling thread (RQ_TRACE).
 * Connects to a running server first when needed; without one, nothing
 * happens. A message that the server did not take is counted, and reported
 * after the next one it takes (see "Lost lines" above).
 */
VRN_API void VrnWriteTrace(const char* format, ...) VRN_PRINTF(1, 2);

/* VrnWriteTrace with the further arguments as a va_list. */
VRN_API void VrnWriteTraceV(const char* format, va_list args) VRN_PRINTF(1, 0);

/*
 * Sends `text` unchanged (no formatting; cut at 2051 characters) as a trace
 * message of the calling thread (RQ_TRACE). Connects to a running server
 * first when needed. Returns TRUE when queued, FALSE when not (also when the
 * queue cannot be opened). A FALSE is counted as a lost line as "Lost
 * lines" above says; the result is about `text` alone, not about the report
 * that may follow it.
 */
VRN_API VRN_BOOL VrnWriteString(const char* text);

/*
 * Opens the calling thread's (or process's) trace file `fileName` on the
 * server, appending when `append` is not 0, else rewriting it: sends
 * RQ_APPEND_ON_OFF "TRUE"/"FALSE", then RQ_OPEN_TRACE with the name. A
 * relative name is relative to the server's home directory. Returns the
 * result of the second request; FALSE when not connected.
 */
VRN_API VRN_BOOL VrnOpenTrace(const char* fileName, VRN_BOOL append);

/* Closes the calling thread's (or process's) trace file (RQ_CLOSE_TRACE).
 * Returns TRUE when queued; FALSE when not connected. */
VRN_API VRN_BOOL VrnCloseTrace(void);

/* Switches the caller's tracing on ("TRUE") or off ("FALSE")
 * (RQ_TRACE_ON_OFF). The text is passed on unchanged; the server acts on
 * exactly "TRUE" and "FALSE". Returns TRUE when queued; FALSE when not
 * connected. */
VRN_API VRN_BOOL VrnTraceOnOff(const char* onOff);

/* Sets whether the caller's next trace file is appended to ("TRUE") or
 * rewritten ("FALSE") (RQ_APPEND_ON_OFF), text passed on unchanged. Returns
 * TRUE when queued; FALSE when not connected. */
VRN_API VRN_BOOL VrnAppendOnOff(const char* onOff);

/* Switches the server's global trace file on ("TRUE") or off (any other
 * text) (RQ_DUMP_ON_OFF). Returns TRUE when queued; FALSE when not
 * connected. */
VRN_API VRN_BOOL VrnDumpOnOff(const char* onOff);

/* Closes the server's global trace file (RQ_DUMP_CLOSE). Returns TRUE when
 * queued; FALSE when not connected. */
VRN_API VRN_BOOL VrnDumpClose(void);

/*
 * Removes the calling thread's registration (RQ_DEREGISTER), then decreases
 * the process's registration counter by one whether or not the request was
 * queued, and returns the new counter. The counter is unsigned 16-bit: after
 * one registration, two calls return 0 and then 65535. When not connected,
 * nothing is sent and the counter is returned unchanged.
 */
VRN_API unsigned short VrnDeRegister(void);

/* Results of VrnStopProcess. */
#define VRN_STOP_OK 0             /* sent; the ready semaphore handle was closed */
#define VRN_STOP_NO_SEMAPHORE 1   /* sent; the process connected without
                                     VrnInitProcess and so held no semaphore */
#define VRN_STOP_NOT_CONNECTED 2  /* not connected: nothing was sent */

/*
 * Ends the process's connection: sends the report of lost lines when one is
 * due (see "Lost lines" above); when the process's region holds lines that
 * its killed server did not write, hands it to a server that runs now and
 * waits for them, at most 2 seconds (see "What a crash loses"); then sends
 * RQ_STOP_PROCESS (the server removes
 * the process and its threads), sets the registration counter to 0, closes
 * the queue and the ready semaphore that VrnInitProcess opened, and forgets
 * what the process had registered (a later connection re-registers nothing).
 * A later VrnRegisterProcess, VrnWriteTrace or VrnWriteString connects again.
 * Returns VRN_STOP_OK, or VRN_STOP_NO_SEMAPHORE when there was no semaphore
 * handle to close. When not connected (never, or the server has gone),
 * nothing is sent and VRN_STOP_NOT_CONNECTED is returned; a semaphore handle
 * still held is closed all the same.
 */
VRN_API int VrnStopProcess(void);

/* ---- test script reader (begin) ---- */
/*
 * Test scripts
 *
 * A script is a text file read one line at a time. Lines longer than
 * VRN_SCRIPT_LINE_MAX (2048) characters are cut there; the rest of such a
 * line is ignored. Empty lines are skipped but counted. After leading white
 * space (space, tab, vertical tab, form feed, carriage return, line feed):
 * - ";" starts a comment;
 * - ":" starts a command line, which the library carries out itself. Its
 *   words are separated by runs of spaces (double quotes mean nothing there);
 *   only the first 20 words are looked at. The first word is compared exactly,
 *   upper case:
 *     :REGNAME [name [language]]  VrnInitProcess(name, first letter of the
 *                                 language). Defaults: the program's file name
 *                                 up to its first ".", and 'E'.
 *     :TRACETO file               opens the caller's trace file under the
 *                                 file's absolute name (append unchanged).
 *     :TRACEAUTO [pattern]        opens a trace file with a new name made from
 *                                 the pattern, each "?" filled with a digit
 *                                 (default: the program's name with its
 *                                 extension replaced by "???").
 *     :REGISTERRUN name           has the server run its registration test
 *                                 command with the name (only when connected).
 *     :GLOBALTRACEON / :GLOBALTRACEOFF / :GLOBALTRACECLOSE
 *                                 VrnDumpOnOff("TRUE") / ("FALSE") / VrnDumpClose.
 *     :TRACEON / :TRACEOFF        VrnTraceOnOff("TRUE") / ("FALSE").
 *     :TRACEAPP                   VrnAppendOnOff("TRUE").
 *     :TRACESCRIPT / :NOTRACESCRIPT
 *                                 switch the echo of script lines on / off.
 *   Any other first word is reported as an invalid command.
 * - anything else is an action line: a function identifier (a decimal number)
 *   and parameters, separated by commas. Leading white space, every space
 *   outside double quotes and every double quote are removed before the line
 *   is delivered (other white space such as tabs stays); a line that is empty
 *   then is skipped.
 *
 * Script errors are not shown: they are sent to the server as trace messages
 * of the calling thread (VrnWriteTrace), like the echo of every non-empty line
 * while the echo is on, "NAME (0007) line as read", where NAME is the script's
 * file name without its directory and 0007 the line's number in the file.
 *
 * Threads: several threads may each read their own ScriptFile at the same
 * time. The program name (from VrnInitTest) and the echo switch belong to the
 * whole process: a :TRACESCRIPT or :NOTRACESCRIPT in one thread's script
 * affects the echo of all threads.
 */

/* One open test script; opaque. Owned by the caller from VrnOpenScriptFile
 * (or VrnInitTest) until VrnCloseScript. */
typedef struct ScriptFile ScriptFile;

/* Size of the line buffer that VrnReadScriptLine fills: the longest line and
 * its string end. */
#define VRN_SCRIPT_LINE_MAX 2048
#define VRN_SCRIPT_LINE_SIZE (VRN_SCRIPT_LINE_MAX + 1)
/* Parameters that VrnRegisterFunction delivers at most, and the size of the
 * caller's array (the parameters and the NULL after the last one). */
#define VRN_SCRIPT_MAX_PARAMS 20
#define VRN_SCRIPT_PARAM_SLOTS (VRN_SCRIPT_MAX_PARAMS + 1)

/* Results of the script functions (16-bit). */
#define VRN_SCRIPT_OK 0              /* a line was delivered / the count matched */
#define VRN_SCRIPT_END 11113         /* no more lines */
#define VRN_SCRIPT_READ_ERROR 11114  /* reading failed, or no script was given */
#define VRN_SCRIPT_WRONG_COUNT 11115 /* not the expected number of parameters */
#define VRN_SCRIPT_NO_FUNCTION 11116 /* the line does not start with a digit */

/*
 * Saves argv[0] as the program name (at most 255 characters; used by the
 * :REGNAME and :TRACEAUTO defaults) and opens argv[1] with VrnOpenScriptFile.
 * With fewer than 2 arguments, sounds 440 Hz for 1500 ms and returns NULL.
 * When the script cannot be opened, calls VrnStopProcess and returns NULL.
 */
VRN_API ScriptFile* VrnInitTest(int argc, char* argv[]);

/*
 * Opens `fileName` for reading. Returns NULL when it cannot be opened, after
 * sending the message "FILENAME (----) I/O EROR 9999 cannot open file".
 */
VRN_API ScriptFile* VrnOpenScriptFile(const char* fileName);

/*
 * Reads on to the next action line and copies it into `line` (at least
 * VRN_SCRIPT_LINE_SIZE bytes); comments are skipped and command lines carried
 * out on the way. Returns VRN_SCRIPT_OK with a line, VRN_SCRIPT_END at the end
 * of the script (no message; the script stays open), VRN_SCRIPT_READ_ERROR
 * when `script` or `line` is NULL (no message) or reading fails (message
 * "NAME (0007) I/O ERROR 1003 reading file" with the number of the line that
 * could not be read and the reader's code: 1003 the system refused the read,
 * 1004 a line longer than 1 MiB, which is not a text line, such as from
 * /dev/zero). Every call returns, whatever the file (FIFOs and devices may be
 * read); after a read error the script stays open and may be read on.
 */
VRN_API unsigned short VrnReadScriptLine(ScriptFile* script, char* line);

/* Closes the script and releases it. NULL is ignored. */
VRN_API void VrnCloseScript(ScriptFile* script);

/*
 * Returns the function identifier at the start of `line` (its leading decimal
 * digits, as a 16-bit value) and rewrites `line` in place to the text after
 * its first comma ("" when there is none). When the line does not start with
 * a digit: leaves it unchanged, sends "NAME (0007) ERROR : No function
 * identifier at start of script line" and returns VRN_SCRIPT_NO_FUNCTION.
 * Note that an identifier of 11116 cannot be told from that error.
 */
VRN_API unsigned short VrnGetFunctionNum(ScriptFile* script, char* line);

/*
 * Splits `params` in place at its commas into `slots`, skipping empty
 * parameters, and compares their number with `expected`. An empty `params`
 * counts 0 parameters and leaves `slots` untouched; otherwise all
 * VRN_SCRIPT_PARAM_SLOTS entries are written: the parameters in order, then
 * NULL. At most VRN_SCRIPT_MAX_PARAMS parameters are delivered and counted;
 * the rest of the text is ignored. Returns VRN_SCRIPT_OK when the count
 * matches, else sends "NAME (0007) ERROR : Wrong number of parameters, 2
 * requested 1 returned." and returns VRN_SCRIPT_WRONG_COUNT. Registers
 * nothing, despite its name.
 */
VRN_API unsigned short VrnRegisterFunction(ScriptFile* script, unsigned short expected,
                                           char* params,
                                           char* slots[VRN_SCRIPT_PARAM_SLOTS]);
/* ---- test script reader (end) ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VRN_H */
