// The product information dialog behind KvlProductInfoDlg, with the module
// it comes from as parameters, so that tests can name a module that is not
// there or give resources without a logo.
#ifndef KVLPROD_PRODUCT_DIALOG_H
#define KVLPROD_PRODUCT_DIALOG_H

class QDialog;
class QWidget;

// The name by which the library reaches its own module.
#define KVLPROD_MODULE_NAME "libkvlprod.so"

// Reaches the already loaded module `moduleName` (the dynamic loader's name
// or soname) and builds dialog 100 of `resources` (a compiled resource block)
// for it, titled "PRODUCT v VERSION", owned by `owner` (may be nullptr).
// The dialog is shown application-modal and the call returns at once; the
// dialog deletes itself once dismissed (command 1 or 2).
// Failures: the module is not loaded -> tone 4400 Hz 2000 ms, nullptr; no
// QApplication, not its thread, unreadable resources or no template 100 ->
// nullptr; no readable bitmap 200 -> tone 1000 Hz 2000 ms, shown without a logo.
// Null product or version texts count as empty.
QDialog* OpenProductInfoDialog(const char* moduleName, const unsigned char* resources,
                               QWidget* owner, const char* product, const char* version);

#endif  // KVLPROD_PRODUCT_DIALOG_H
