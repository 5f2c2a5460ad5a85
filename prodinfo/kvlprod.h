/* libkvlprod: the product information dialog.
 *
 * KvlProductInfoDlg shows the product logo, "PRODUCT v VERSION" in the title
 * bar, a rights notice and four contact lines. It must be called on the Qt GUI
 * thread once a QApplication exists.
 *
 *   anchor   kept for the caller's symmetry with other window calls; unused.
 *   owner    the owning window (a QWidget*), or 0 for none. The dialog is a
 *            top-level window above it and is deleted with it.
 *   product  product name, version: texts of the title; 0 counts as "".
 *
 * Returns the dialog (a QDialog*) at once, while it stays up (modal for the
 * whole application) until Continue, Esc or the close box dismisses it; the
 * dialog then deletes itself. Returns 0 on failure: the library cannot reach
 * its own module (a 4400 Hz tone of 2000 ms is sounded first), there is no
 * application or this is not its thread, or the dialog cannot be built.
 * A logo that cannot be loaded sounds 1000 Hz for 2000 ms; the dialog then
 * shows without it.
 */
#ifndef KVLPROD_H
#define KVLPROD_H

#if defined(__GNUC__)
#define KVLPROD_EXPORT __attribute__((visibility("default")))
#else
#define KVLPROD_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

KVLPROD_EXPORT void* KvlProductInfoDlg(void* anchor, void* owner, const char* product,
                                       const char* version);

#ifdef __cplusplus
}
#endif

#endif /* KVLPROD_H */
