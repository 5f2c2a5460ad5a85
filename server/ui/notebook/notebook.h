// The notebook control of the dialog templates: tabs on the right with their
// labels written across (not turned on their side), and a status line under
// each page. A page is a frameless dialog of its own (a notebook page
// template) placed at the top left of its sheet.
#ifndef VRN_UI_NOTEBOOK_H
#define VRN_UI_NOTEBOOK_H

#include <QSize>
#include <QTabWidget>

class QLabel;

class Notebook : public QTabWidget {
 public:
  explicit Notebook(QWidget* parent);

  // Adds `page` as the last page (the notebook takes it over) with the tab
  // text `tab` and the status line `status`. Returns the page's index, which
  // identifies it from then on.
  int InsertPage(QWidget* page, const QString& tab, const QString& status);
  // The page window at `index` (nullptr when there is none).
  QWidget* PageWindow(int index) const;
  // The status line text of the page at `index`.
  QString StatusText(int index) const;

  // Every major tab gets this size (empty: the tabs size themselves).
  void SetMajorTabSize(const QSize& size);
};

#endif  // VRN_UI_NOTEBOOK_H
