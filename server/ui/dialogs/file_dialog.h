// The standard file dialog of the FILES interface.
#ifndef VRN_UI_FILE_DIALOG_H
#define VRN_UI_FILE_DIALOG_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <QString>

class QWidget;

enum FileDlgResult {
  FILEDLG_EXISTS = 0,
  FILEDLG_NEW = 1001,
  FILEDLG_CANCELLED = 1,
  FILEDLG_TOO_LONG = 1002  // a name was chosen that does not fit the buffer
};

// The filter of programs. Program files have no extension here: with this
// filter the dialog lists directories and executable files, and only an
// existing executable file can be chosen.
constexpr const char* FILEDLG_PROGRAMS = "*.EXE";

// Shows the file dialog with `title` and `filter` (such as "*.TRC", matched in
// either case). With `mustExist` 1 only existing files can be chosen.
// FILEDLG_EXISTS: an existing file was chosen; FILEDLG_NEW: a name of a file
// that does not exist was given (mustExist 0 only); anything else: cancelled.
// The full name is placed in `buffer` of `size` bytes; a name that does not
// fit gives FILEDLG_TOO_LONG and nothing in the buffer (a cut name would be
// another file), the name in *tooLong when given; callers that check for
// FILEDLG_EXISTS and FILEDLG_NEW take it as cancelled. `reserved` is 0.
// Without a display the dialog counts as cancelled.
int FileDlg(QWidget* owner, const char* title, int reserved, const char* filter, int mustExist,
            char* buffer, std::size_t size, std::string* tooLong = nullptr);

// FileDlg for an entry field that holds `size` - 1 bytes: a chosen name that
// does not fit is said in a message box owned by `owner` (text 11451, title
// 11432) and gives FILEDLG_TOO_LONG.
int FileDlgForField(QWidget* owner, const char* title, const char* filter, int mustExist,
                    char* buffer, std::size_t size);

// Tests: `hook` answers every file dialog with a file name, or nullopt for
// cancelled; an empty function restores the dialog.
using FileDlgHook = std::function<std::optional<std::string>(
    const std::string& title, const std::string& filter, int mustExist)>;
void SetFileDlgHook(FileDlgHook hook);

// `filter` as Qt name filters that match either case ("*.TRC" -> "*.[Tt][Rr][Cc]").
QString CaseFreeFilter(const char* filter);

#endif  // VRN_UI_FILE_DIALOG_H
