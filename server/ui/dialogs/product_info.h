// The About command's product information dialog, from libkvlprod.
#ifndef VRN_UI_PRODUCT_INFO_H
#define VRN_UI_PRODUCT_INFO_H

class QWidget;

// Opens one more (modeless) product information dialog; false on failure.
bool ShowProductInfo(QWidget* owner, const char* product, const char* version);

#endif  // VRN_UI_PRODUCT_INFO_H
