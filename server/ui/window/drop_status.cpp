#include "drop_status.h"

#include <QStringList>

#include <string>

#include "ui_strings.h"
#include "vrn_resource_ids.h"

QString DropStatusText(const DropCounts& counts) {
  if (!counts.Any()) return QString();
  return QString::fromStdString(FormatText(
      UiString(IDS_DROP_STATUS),
      {std::to_string(counts.malformed), std::to_string(counts.otherUser), std::to_string(counts.lostLines)}));
}

QString DropStatusTip(const std::vector<LostLines>& lost) {
  QStringList lines;
  const std::string unnamed = UiString(IDS_DROP_UNNAMED_FILE);
  for (const LostLines& file : lost) {
    const std::string name = file.fileName.empty() ? unnamed : file.fileName;
    lines << QString::fromStdString(
        FormatText(UiString(IDS_DROP_LOST_IN_FILE), {name, std::to_string(file.count)}));
  }
  return lines.join(QLatin1Char('\n'));
}
