// The About command's product information dialog, from libkvlprod when the
// build has it.
#ifndef VRN_UI_PRODUCT_INFO_H
#define VRN_UI_PRODUCT_INFO_H

class QWidget;

// Whether the build links the product information library.
bool ProductInfoAvailable();
// Opens one more (modeless) product information dialog; false on failure.
bool ShowProductInfo(QWidget* owner, const char* product, const char* version);

#endif  // VRN_UI_PRODUCT_INFO_H
