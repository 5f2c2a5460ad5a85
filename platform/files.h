// Line-oriented text files, as the server, the client library and the sample
// driver use them. Handles are the system's file descriptors; 0 means failure
// (descriptors 0 to 2 are kept open, so no file ever gets 0). Every descriptor
// is opened with O_CLOEXEC. Close a handle with FileClose (not close(2): the
// handle's read buffer must go with it).
//
// Reads are buffered per handle, so FileReadLn costs a system call only every
// few kilobytes. Several threads may use the layer at once, each with its own
// handles; one handle is used by one thread at a time.
#ifndef VRN_PLATFORM_FILES_H
#define VRN_PLATFORM_FILES_H

#include <stddef.h>

typedef int FileHandle;

// Results of the file operations. They never overlap with errno values; the
// errno behind FILE_IO_ERROR (and FILE_INVALID) is kept for FileLastError().
enum FileResult {
  FILE_OK = 0,
  FILE_EOF = 1000,           // FileReadLn: no more lines
  FILE_NOT_EXISTING = 1001,  // FileDlg: the user typed a name that does not exist
  FILE_INVALID = 1002,       // no open handle for the operation, or no buffer
  FILE_IO_ERROR = 1003,      // the system refused the read, write, sync or close
  FILE_LINE_UNENDED = 1004   // FileReadLn: a line longer than FILE_LINE_LIMIT bytes
};

// The longest line FileReadLn reads through. A longer one (a device such as
// /dev/zero, a binary file) is not a text line: the read returns
// FILE_LINE_UNENDED instead of reading on for ever.
constexpr size_t FILE_LINE_LIMIT = 1u << 20;

// The errno of the calling thread's last FILE_IO_ERROR or FILE_INVALID result
// (0 before any), for messages and logs.
int FileLastError(void);

// Makes the layer ready: opens /dev/null on any of descriptors 0 to 2 that is
// closed. Non-zero on success, 0 when that is impossible.
int FilesDllInit(void);
// Nothing to release: open handles stay usable until FileClose.
void FilesDllRelease(void);

// flag 1: every line written afterwards through any handle is on the disk
// (fdatasync) when FileWriteLn returns; flag 0 (the start value): lines go to
// the system's cache and FileSync puts them on the disk, which lets a busy
// writer sync in batches.
void FileSetWriteThru(int flag);

// Open for writing, the file created (mode 0666 less the umask) or emptied.
// 0 on failure.
FileHandle FileRewrite(const char* name);
// Open for writing at the end (O_APPEND, so writes of several handles on one
// file never overlap), the file created when missing. 0 on failure.
FileHandle FileAppend(const char* name);
// Open for reading from the first line. 0 on failure, also when `name` is a
// directory.
FileHandle FileReset(const char* name);

// Reads the next line into `buffer` without its line end ("\n", and a "\r"
// before it) and NUL-terminated; a longer line is cut to `size` - 1 bytes and
// the rest of it skipped. A last line without "\n" is a line. Returns FILE_OK,
// FILE_EOF at the end, FILE_INVALID for no buffer or no readable handle,
// FILE_IO_ERROR when read(2) fails, and FILE_LINE_UNENDED for a line longer
// than FILE_LINE_LIMIT bytes: `buffer` then holds the line's cut start, and
// when its end was not reached, the next call skips on to it (again at most
// FILE_LINE_LIMIT bytes, else FILE_LINE_UNENDED once more) before it reads the
// following line.
int FileReadLn(FileHandle h, char* buffer, size_t size);
// Writes `text` and "\n" in one write(2), so lines of several handles never
// mix inside a line. FILE_OK; FILE_INVALID for no writable handle;
// FILE_IO_ERROR when the line could not be written whole (full disk, I/O
// error). A line is never left torn: when only part of it got written, the
// file is cut back to where the line began, so the next line that fits starts
// on a line of its own (where a file cannot be cut, such as a pipe, the part
// is ended with "\n" instead). Another writer on the same open file that
// writes at that very moment can lose its line with ours; on a full disk its
// write fails anyway.
int FileWriteLn(FileHandle h, const char* text);
// Writes `length` bytes of whole lines, each ended by "\n", in one write(2)
// when nothing goes wrong (a batch of lines for one file). A line that cannot
// be written whole is taken back as FileWriteLn takes back a torn line, is
// counted in *lost (may be null), and writing goes on with the next line, so
// each line is tried once, in order, exactly as one FileWriteLn per line
// would. FILE_OK when every line was written; otherwise the result of the
// first failure (FILE_INVALID: no writable handle, every line lost;
// FILE_IO_ERROR), reported once for the whole call.
int FileWriteLines(FileHandle h, const char* data, size_t length, size_t* lost);
// Forces what was written through `h` to the disk (fdatasync). FILE_OK,
// FILE_INVALID or FILE_IO_ERROR.
int FileSync(FileHandle h);
// Closes the handle and drops its read buffer. FILE_OK, FILE_INVALID or
// FILE_IO_ERROR.
int FileClose(FileHandle h);

// The name and extension part of `path` (points into `path`): what follows the
// last "/", "" for a path that ends in "/".
const char* FileJustFileName(const char* path);
// The absolute name of `name` (need not exist): a relative name is taken from
// the current directory; "." and ".." are resolved by the text alone and
// repeated or trailing "/" dropped. In `buffer` of `size` bytes. Non-zero on
// success; 0 (buffer "") for an empty name or a result that does not fit.
int FileGetFullPath(const char* name, char* buffer, size_t size);
// Gives `name` (a buffer of `size` bytes, changed in place) the extension `ext`
// (with or without its dot) when its file part has none; a name that has an
// extension keeps it. A leading dot (".profile") is no extension. A name that
// would not fit stays as it is.
void FileForceDefaultExtension(char* name, size_t size, const char* ext);
// Fills each "?" of the file part of `pattern` (changed in place) with a digit
// so that no existing file has the name, counting up from all zeros. Non-zero
// on success; 0, `pattern` unchanged, when every name is taken or a name
// cannot be checked. The name is free when the call returns; a file made
// later by someone else can still take it. A relative pattern is checked
// against the current directory and stays relative: callers that need an
// absolute name pass it through FileGetFullPath first, or use the form below.
int FileUniqueName(char* pattern);
// The same, but `pattern` (a buffer of `size` bytes) is made absolute first
// (as FileGetFullPath); 0, `pattern` unchanged, when the absolute name does
// not fit.
int FileUniqueName(char* pattern, size_t size);
// Splits `path` into drive (always ""), directory with its trailing "/", name,
// and extension with its dot. The directory is never empty: a bare name
// ("test.spt") gives "./", so directory + file name always names the file in
// the right place, and never the root. A leading dot of the name is part of
// the name. Each buffer (any may be null) has `size` bytes; a longer part is
// cut.
void FileParsePath(const char* path, char* drive, char* dir, char* name, char* ext, size_t size);

#endif  // VRN_PLATFORM_FILES_H
