// Images of a resource module (icons, bitmaps) as Qt images.
#ifndef VRN_RESOURCES_QT_IMAGE_FORM_H
#define VRN_RESOURCES_QT_IMAGE_FORM_H

#include <QImage>

#include "resource_module.h"

// The image `form` holds: its file data decoded by its format (by the data
// itself when the format is empty), or its width × height ARGB pixels, row by
// row from the top. A null image when the data cannot be read, the size is
// not positive or there are fewer pixels than the size needs.
QImage ImageFromForm(const ImageForm& form);

#endif  // VRN_RESOURCES_QT_IMAGE_FORM_H
