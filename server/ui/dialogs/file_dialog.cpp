#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

#include <cstring>

#include "headless.h"
#include "mutex.h"

namespace {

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
            int mustExist, char* buffer, std::size_t size) {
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
  if (!buffer || full.size() + 1 > size) return FILEDLG_CANCELLED;
  const QFileInfo info(QString::fromStdString(full));
  const bool exists = info.exists() && !info.isDir();
  if (!exists && (mustExist || info.isDir())) return FILEDLG_CANCELLED;
  if (programs && (!exists || access(full.c_str(), X_OK) != 0)) return FILEDLG_CANCELLED;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return exists ? FILEDLG_EXISTS : FILEDLG_NEW;
}
