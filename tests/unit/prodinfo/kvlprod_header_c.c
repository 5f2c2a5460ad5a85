/* The public header stays valid C. */
#include "kvlprod.h"

void* (*const kvlprodHeaderCheck)(void*, void*, const char*, const char*) = KvlProductInfoDlg;
