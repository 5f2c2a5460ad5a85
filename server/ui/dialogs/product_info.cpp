#include "product_info.h"

#include "kvlprod.h"

bool ShowProductInfo(QWidget* owner, const char* product, const char* version) {
  return KvlProductInfoDlg(nullptr, owner, product, version) != nullptr;
}
