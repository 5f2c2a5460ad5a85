// Texts of the current resource module, for the window side.
#ifndef VRN_UI_UI_STRINGS_H
#define VRN_UI_UI_STRINGS_H

#include <QString>

#include <initializer_list>
#include <string>

// String `id` of the current resource module ("" when missing), at most
// `size` - 1 bytes, as the callers' buffers hold them.
std::string UiString(unsigned id, std::size_t size = 128);
QString UiQString(unsigned id, std::size_t size = 128);

// Fills the conversions of `format` (%s, %d, %u, %lu, ...) in order with
// `args`, already turned into text; "%%" gives "%". The format comes from the
// resource module, so it never reaches printf.
std::string FormatText(const std::string& format, std::initializer_list<std::string> args);

#endif  // VRN_UI_UI_STRINGS_H
