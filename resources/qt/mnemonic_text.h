// Menu, button and dialog texts of a resource module in Qt's form.
#ifndef VRN_RESOURCES_QT_MNEMONIC_TEXT_H
#define VRN_RESOURCES_QT_MNEMONIC_TEXT_H

#include <QString>

#include <string>

// `text` (UTF-8) with its "~" mnemonic marker turned into Qt's "&"; a literal
// "&" is doubled so that it stays a character.
QString MnemonicText(const std::string& text);

#endif  // VRN_RESOURCES_QT_MNEMONIC_TEXT_H
