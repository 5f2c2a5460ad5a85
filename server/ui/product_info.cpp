#include "product_info.h"

#ifdef VRN_HAVE_KVLPROD
#include "kvlprod.h"
#endif

bool ProductInfoAvailable() {
#ifdef VRN_HAVE_KVLPROD
  return true;
#else
  return false;
#endif
}

bool ShowProductInfo(QWidget* owner, const char* product, const char* version) {
#ifdef VRN_HAVE_KVLPROD
  return KvlProductInfoDlg(nullptr, owner, product, version) != nullptr;
#else
  (void)owner;
  (void)product;
  (void)version;
  return false;
#endif
}
