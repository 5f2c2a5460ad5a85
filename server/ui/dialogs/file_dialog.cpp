#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QString>
#include <QTreeView>

#include <unistd.h>

#include <cstring>

#include "headless.h"
#include "message_box.h"
#include "mutex.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

namespace {

// The file dialog's size at least, in pixels.
constexpr int DIALOG_WIDTH = 760;
constexpr int DIALOG_HEIGHT = 460;

Mutex hookMutex;
FileDlgHook hookFn GUARDED_BY(hookMutex);

}  // namespace

void SetFileDlgHook(FileDlgHook hook) {
  MutexLock lock(&hookMutex);
  hookFn = std::move(hook);
}

QString CaseFreeFilter(const char* filter) {
  QString out;
  for (const QChar c : QString::fromUtf8(filter ? filter : "")) {
    if (c.isLetter() && c.toLower() != c.toUpper())
      out += QLatin1Char('[') + c.toUpper() + c.toLower() + QLatin1Char(']');
    else
      out += c;
  }
  return out;
}

int FileDlg(QWidget* owner, const char* title, int /*reserved*/, const char* filter,
            int mustExist, char* buffer, std::size_t size, std::string* tooLong) {
  FileDlgHook hook;
  {
    MutexLock lock(&hookMutex);
    hook = hookFn;
  }
  std::optional<std::string> chosen;
  const std::string titleText = title ? title : "";
  const std::string filterText = filter ? filter : "";
  const bool programs = filterText == FILEDLG_PROGRAMS;
  if (hook) {
    chosen = hook(titleText, filterText, mustExist);
  } else if (!IsHeadless()) {
    QFileDialog dialog(owner, QString::fromStdString(titleText), QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (programs) {
      dialog.setNameFilter(QStringLiteral("Programs (*)"));
      dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    } else {
      dialog.setNameFilter(QString::fromStdString(filterText) + QLatin1String(" (") +
                           CaseFreeFilter(filter) + QLatin1Char(')'));
    }
    // Wide enough for a path, and columns that show their whole figures.
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(DIALOG_WIDTH, DIALOG_HEIGHT)));
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
      QHeaderView* header = tree->header();
      header->setStretchLastSection(false);
      header->setSectionResizeMode(QHeaderView::ResizeToContents);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (mustExist) {
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // The caller asks about overwriting itself.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first().toStdString();
  }
  if (!chosen || chosen->empty()) return FILEDLG_CANCELLED;
  const std::string full = QFileInfo(QString::fromStdString(*chosen)).absoluteFilePath().toStdString();
  if (!buffer) return FILEDLG_CANCELLED;
  const QFileInfo info(QString::fromStdString(full));
  const bool exists = info.exists() && !info.isDir();
  if (!exists && (mustExist || info.isDir())) return FILEDLG_CANCELLED;
  if (programs && (!exists || access(full.c_str(), X_OK) != 0)) return FILEDLG_CANCELLED;
  if (full.size() + 1 > size) {
    if (tooLong) *tooLong = full;
    return FILEDLG_TOO_LONG;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return exists ? FILEDLG_EXISTS : FILEDLG_NEW;
}

int FileDlgForField(QWidget* owner, const char* title, const char* filter, int mustExist,
                    char* buffer, std::size_t size) {
  std::string chosen;
  const QPointer<QWidget> alive(owner);
  const int result = FileDlg(owner, title, 0, filter, mustExist, buffer, size, &chosen);
  if (result == FILEDLG_TOO_LONG && (alive || owner == nullptr)) {
    ShowMessageBox(owner, FormatText(UiString(IDS_FILE_NAME_TOO_LONG), {chosen, std::to_string(size - 1)}),
                   UiString(IDS_WARNING_TITLE), MB_OK | MB_WARNING | MB_MOVEABLE);
  }
  return result;
}
