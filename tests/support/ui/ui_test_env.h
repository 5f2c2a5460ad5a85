// What the window tests of the dialogs share: the English resource module
// through the LANGUAGE layer, the settings of the test's home directory, a
// main window with its menu, message boxes answered by the test, posted
// window messages recorded, screenshots.
#ifndef VRN_TESTS_UI_TEST_ENV_H
#define VRN_TESTS_UI_TEST_ENV_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class MainWindow;
class QWidget;
class VrnDialog;

// One message box as the test saw it.
struct ShownBox {
  std::string text;
  std::string title;
  unsigned style = 0;
};

class UiTestEnv : public QObject {
 public:
  // Loads the languages (VRN_MODULE_DIR when set), makes `letter`'s module
  // current, loads the settings from a new profile (the defaults) and shows a main window with the dialogs
  // registered. False (with the reason in `failure`) when a step fails.
  bool Start(char letter = 'E');
  void Stop();

  MainWindow* window = nullptr;
  std::vector<ShownBox> boxes;
  int answer = 1;  // MBID_OK; what every box returns
  // Window messages (11128, 11129, ...) posted to the main window, in order,
  // with their first parameter.
  std::vector<std::pair<unsigned, unsigned long>> posted;
  std::string failure;

  // Gives the main window `command` and returns the dialog of template
  // `templateId` that is then open (nullptr when none is).
  VrnDialog* OpenByCommand(unsigned command, unsigned templateId);
  // The open (not closing) dialog of template `templateId`, nullptr when none.
  static VrnDialog* OpenDialog(unsigned templateId);
  // Posted messages numbered `message`.
  int PostedCount(unsigned message) const;
  // Saves a picture of `w` as `name` in VRN_SCREENSHOT_DIR.
  static bool Screenshot(QWidget* w, const QString& name);
  // The home directory (VRN_SERV, ends in "/").
  static std::string Home();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif  // VRN_TESTS_UI_TEST_ENV_H
