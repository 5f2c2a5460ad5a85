// The Filter View (11980, with the number of lines the view keeps) and
// Highlight Lines (11991) dialogs of the trace view. Both are modeless, owned by the main frame, and disable their menu
// item while they are open. OK puts what the dialog shows in force through
// the main window and closes it; a pattern that is not a valid regular
// expression is named in a message box instead, and the dialog stays with the
// focus on it. Cancel closes it and changes nothing.
#ifndef VRN_UI_VIEW_DIALOGS_H
#define VRN_UI_VIEW_DIALOGS_H

#include <QColor>

#include <functional>
#include <string>

class DialogOwner;
class QWidget;
class VrnDialog;

// Commands 11243 and 11244: the dialog, nullptr when it cannot be loaded.
VrnDialog* ShowFilterDialog(DialogOwner* frame);
VrnDialog* ShowHighlightDialog(DialogOwner* frame);

// Both dialogs: names `pattern`, a regular expression that is not valid, in a
// warning box and puts the focus on control `field`.
void ReportBadPattern(VrnDialog* dialog, const std::string& pattern, unsigned field);

// The colour chooser of a highlight rule: the colour chosen, an invalid
// colour when the choice was cancelled. Without a display it counts as
// cancelled.
QColor ChooseColour(QWidget* owner, const QColor& initial);
// Tests: `hook` answers every colour choice; an empty function restores the chooser.
void SetColourChoiceHook(std::function<QColor(const QColor& initial)> hook);

#endif  // VRN_UI_VIEW_DIALOGS_H
