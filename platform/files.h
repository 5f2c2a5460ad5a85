// Line-oriented text files, as the server, the client library and the sample
// driver use them. Handles are the system's file descriptors; 0 means failure
// (descriptors 0 to 2 are kept open, so no file ever gets 0). Close a handle
// with FileClose.
#ifndef VRN_PLATFORM_FILES_H
#define VRN_PLATFORM_FILES_H

#include <stddef.h>

typedef int FileHandle;

enum FileResult {
  FILE_OK = 0,
  FILE_EOF = 1000,         // FileReadLn: no more lines
  FILE_NOT_EXISTING = 1001 // FileDlg: the user typed a name that does not exist
};

// Makes the layer ready: keeps descriptors 0 to 2 open. Non-zero on success.
int FilesDllInit(void);
void FilesDllRelease(void);

// flag 1: every line written afterwards is on the disk when FileWriteLn returns.
void FileSetWriteThru(int flag);

// Open for writing, the file created or emptied. 0 on failure.
FileHandle FileRewrite(const char* name);
// Open for writing at the end, the file created when missing. 0 on failure.
FileHandle FileAppend(const char* name);
// Open for reading from the first line. 0 on failure.
FileHandle FileReset(const char* name);

// Reads the next line into `buffer` without its line end (a trailing carriage
// return is stripped too) and NUL-terminated; a longer line is cut to
// `size` - 1 bytes and the rest of it skipped. FILE_OK, FILE_EOF at the end, any
// other value an errno.
int FileReadLn(FileHandle h, char* buffer, size_t size);
// Writes `text` and a line end in one write. FILE_OK, or an errno.
int FileWriteLn(FileHandle h, const char* text);
// Forces what was written to the disk. FILE_OK, or an errno.
int FileSync(FileHandle h);
// Closes the handle. FILE_OK, or an errno.
int FileClose(FileHandle h);

// The name and extension part of `path` (points into `path`).
const char* FileJustFileName(const char* path);
// The absolute name of `name` (need not exist) in `buffer` of `size` bytes.
// Non-zero on success.
int FileGetFullPath(const char* name, char* buffer, size_t size);
// Gives `name` (a buffer of `size` bytes, changed in place) the extension `ext`
// (without the dot) when it has none.
void FileForceDefaultExtension(char* name, size_t size, const char* ext);
// Fills each "?" of `pattern` (changed in place) with a digit so that no
// existing file has the name. Non-zero on success, 0 when every name is taken.
int FileUniqueName(char* pattern);
// Splits `path` into directory (with its trailing "/"), name and extension
// (with its dot). Drive is always "". Each buffer has `size` bytes.
void FileParsePath(const char* path, char* drive, char* dir, char* name, char* ext, size_t size);

#endif  // VRN_PLATFORM_FILES_H
