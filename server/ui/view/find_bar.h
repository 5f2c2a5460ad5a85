// The find bar under the trace view: a plain text or a regular expression,
// a case switch, Next and Previous. Finding selects the line found, which
// holds the view; Esc closes the bar and the view follows again. The search
// runs over every line the view holds, as the view shows them, and wraps
// around; with no line selected, Next starts at the oldest line and Previous
// at the newest. When the line found leaves the history while it is still
// selected, the bar says so (the selection has passed to the oldest line).
//
// While a control of the bar has the focus, Space is an ordinary key there
// (it types a space in the field, it presses a button), not the view's
// command 11300. The texts come from the current resource module.
#ifndef VRN_UI_FIND_BAR_H
#define VRN_UI_FIND_BAR_H

#include <QWidget>

#include "view_options.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TraceView;

class FindBar : public QWidget {
 public:
  FindBar(TraceView* view, QWidget* parent);

  // Command 11240: shows the bar with the focus in its field.
  void Open();
  // Commands 11241 and 11242. With no text to find, opens the bar instead.
  // Returns whether a line was found (not found: the warning alarm).
  bool Find(bool forward);
  // Esc: hides the bar, the view follows again and gets the focus.
  void Close();

  ViewPattern Options() const;
  void SetOptions(const ViewPattern& options);
  // The texts of the current resource module (at start and after a change of language).
  void LoadTexts();

  QLineEdit* Field() const { return field_; }
  QString Status() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TraceView* view_;
  QLabel* label_;
  QLineEdit* field_;
  QCheckBox* regex_;
  QCheckBox* case_;
  QPushButton* next_;
  QPushButton* previous_;
  QPushButton* close_;
  QLabel* status_;
};

#endif  // VRN_UI_FIND_BAR_H
