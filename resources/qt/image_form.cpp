/*
 * Builds a QImage from a form's file bytes when it has them and otherwise from its pixel grid, so
 * file data wins when both are present.
 */
#include "image_form.h"

#include <cstddef>

QImage ImageFromForm(const ImageForm& form) {
  if (!form.fileData.empty())
    return QImage::fromData(form.fileData.data(), static_cast<int>(form.fileData.size()),
                            form.format.empty() ? nullptr : form.format.c_str());
  if (form.width <= 0 || form.height <= 0) return {};
  const std::size_t width = static_cast<std::size_t>(form.width);
  // The product is taken in size_t because width * height could overflow an int.
  if (form.argb.size() < width * static_cast<std::size_t>(form.height)) return {};
  QImage image(form.width, form.height, QImage::Format_ARGB32);
  for (int y = 0; y < form.height; ++y)
    for (int x = 0; x < form.width; ++x)
      image.setPixel(x, y, form.argb[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]);
  return image;
}
