#include "kvlprod.h"

#include <QWidget>

#include "product_dialog.h"

// The library's own resources: dialog 100 and bitmap 200 (kvlprod.vrc).
extern "C" const unsigned char KvlProdResources[];

extern "C" void* KvlProductInfoDlg(void* anchor, void* owner, const char* product,
                                   const char* version) {
  (void)anchor;  // kept by the interface, not needed here
  return OpenProductInfoDialog(KVLPROD_MODULE_NAME, KvlProdResources,
                               static_cast<QWidget*>(owner), product, version);
}
