// The one dialog loader of the server: builds a dialog from a template of the
// current resource module by number, as every dialog of the server is made.
//
// A dialog with an owner opens centred over it; the template's position
// places only one without. Sizes and positions of a template are dialog units
// with the origin at the lower left; they are converted with the dialog's
// font: a horizontal unit is a quarter of the font's average character width,
// a vertical unit an eighth of its character height. "~" in a text marks the
// mnemonic (a literal "&" is kept). Return presses the push button that has
// the focus, else the dialog's default button. Radio buttons are grouped by
// the template's "starts group" marks, each group in a QButtonGroup of its
// own; a group box is a frame behind its sibling controls, not their parent.
// Every control carries its identifier as the property "vrnId" (the help
// request reads it) and is found by Control().
#ifndef VRN_UI_DIALOG_LOADER_H
#define VRN_UI_DIALOG_LOADER_H

#include <QDialog>
#include <QHash>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QButtonGroup;

// The template kinds the loader knows.
enum class UiControlKind {
  PushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Text,
  EntryField,
  ListBox,
  Icon,
  Notebook,
  SpinButton
};

// Control styles of a template.
enum UiControlFlag : unsigned {
  UIF_DEFAULT = 1u << 0,      // push button that Return presses (without a focused push button)
  UIF_HELP = 1u << 1,         // push button that asks for help instead of a command
  UIF_GROUP = 1u << 2,        // starts a keyboard group (and a radio group)
  UIF_NO_AUTOSCROLL = 1u << 3,
  UIF_READ_ONLY = 1u << 4,
  UIF_WORD_WRAP = 1u << 5,
  UIF_RIGHT = 1u << 6,        // text aligned right
  UIF_HSCROLL = 1u << 7,      // list box with a horizontal scroll bar
  UIF_NUMERIC = 1u << 8       // spin button of digits only
};

struct UiControl {
  UiControlKind kind = UiControlKind::Text;
  unsigned id = 0;
  std::string text;  // for an icon: the icon's resource number in text form
  unsigned flags = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string font;  // font string ("10.System Monospaced"), "" for the dialog's
};

struct UiDialog {
  unsigned id = 0;
  std::string title;
  int x = 0, y = 0, cx = 0, cy = 0;
  bool frame = true;  // title bar and border (not for notebook pages)
  bool minimizeButton = false;
  bool screenPosition = false;  // x, y from the screen's lower left, else the owner's
  std::vector<UiControl> controls;
};

// A dialog built from a template.
class VrnDialog : public QDialog {
 public:
  VrnDialog(const UiDialog& layout, QWidget* owner);

  unsigned TemplateId() const { return templateId_; }
  // The control `id`, nullptr when the template has none.
  QWidget* Control(unsigned id) const { return controls_.value(id, nullptr); }
  template <class T>
  T* ControlAs(unsigned id) const {
    return qobject_cast<T*>(Control(id));
  }
  // The radio group that holds control `id` (nullptr for other controls).
  QButtonGroup* RadioGroup(unsigned id) const { return radioGroups_.value(id, nullptr); }

  // A push button was pressed, or Esc / the close box gave command 2.
  std::function<void(unsigned command)> onCommand;
  // A help button was pressed or F1 asked for help. Default: ShowHelpPanel
  // with the dialog's identifier.
  std::function<void()> onHelp;

  // Sends command `id` as a push button would.
  void SendCommand(unsigned id);
  // Makes push button `id` the one Return presses when no push button has
  // the focus (a template may name none).
  void SetDefaultButton(unsigned id);
  // Makes the dialog `units` dialog units wider, for texts that the
  // template's width cuts: the controls of `stretched` grow by as much, those
  // of `shifted` move right by as much, the others stay.
  void Widen(int units, std::initializer_list<unsigned> stretched,
             std::initializer_list<unsigned> shifted);
  // Closes and deletes the dialog (its handlers call this).
  void Dismiss();

  // Dialog unit conversions of this dialog's font.
  int UnitsToPixelsX(int units) const;
  int UnitsToPixelsY(int units) const;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Build(const UiDialog& layout);

  unsigned templateId_ = 0;
  double unitX_ = 1, unitY_ = 1;
  QHash<unsigned, QWidget*> controls_;
  QHash<unsigned, QButtonGroup*> radioGroups_;
};

// Template `id` of the current resource module in the loader's form; false
// when the module has no such template.
bool LoadDialogLayout(unsigned id, UiDialog* out);

// Builds dialog `id` of the current resource module, owned by `owner` (a
// modeless top-level window above it). nullptr when there is no such template.
VrnDialog* LoadDialog(unsigned id, QWidget* owner);

#endif  // VRN_UI_DIALOG_LOADER_H
