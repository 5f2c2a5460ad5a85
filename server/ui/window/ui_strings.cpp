#include "ui_strings.h"

#include <vector>

#include "resource_module.h"

std::string UiString(unsigned id, std::size_t size) {
  std::vector<char> buffer(size ? size : 1, '\0');
  LoadResString(CurrentResources(), id, buffer.data(), buffer.size());
  return std::string(buffer.data());
}

QString UiQString(unsigned id, std::size_t size) {
  return QString::fromStdString(UiString(id, size));
}

std::string FormatText(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skip flags, width, precision and length up to the conversion letter.
    std::size_t j = i + 1;
    while (j < format.size() && std::string("-+ #0123456789.lhz").find(format[j]) != std::string::npos)
      ++j;
    if (j >= format.size()) {
      out += format.substr(i);
      break;
    }
    if (arg != args.end()) out += *arg++;
    i = j;
  }
  return out;
}
