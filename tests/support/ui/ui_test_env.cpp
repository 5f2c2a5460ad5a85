#include "ui_test_env.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "dialog_loader.h"
#include "files.h"
#include "language.h"
#include "language_state.h"
#include "main_window.h"
#include "message_box.h"
#include "resource_module.h"
#include "server_dialogs.h"
#include "ui_events.h"
#include "vrn_resource_ids.h"
#include "window_geometry.h"
#include "window_impl.h"

std::string UiTestEnv::Home() {
  const char* home = std::getenv("VRN_SERV");
  return home ? home : "";
}

bool UiTestEnv::Start(char letter) {
  const auto fail = [this](const std::string& why) {
    failure = why;
    return false;
  };
  mkdir(Home().c_str(), 0700);
  // The defaults, whatever an earlier run of the test saved.
  std::remove((Home() + "VRNSERV.INI").c_str());
  if (!FilesDllInit()) return fail("FILES not ready");
  languageLibrary = LngDllInit("Vrn");
  if (!languageLibrary) return fail("no language library");
  const ResourceModule* module = LngLoadUsingChar(languageLibrary, letter, &languageIndex);
  if (!module) return fail(std::string("no module for the letter ") + letter);
  SetCurrentResources(module);
  languageCount = LngGetLanguageList(languageLibrary, languageList);
  LoadServerSettings();
  SetMessageBoxHook([this](const std::string& text, const std::string& title, unsigned style) {
    boxes.push_back({text, title, style});
    return answer;
  });
  window = new MainWindow();
  window->LoadMenuAndKeys(ID_MAIN_WINDOW);
  RegisterServerDialogs(window);
  window->installEventFilter(this);
  InstallWindowInterface(window);
  window->resize(700, 400);
  window->UpdateTitle();
  window->show();
  return true;
}

void UiTestEnv::Stop() {
  UninstallWindowInterface();
  delete window;
  window = nullptr;
  SetMessageBoxHook({});
  SetCurrentResources(nullptr);
  LngDllRelease(languageLibrary);
  languageLibrary = nullptr;
}

VrnDialog* UiTestEnv::OpenDialog(unsigned templateId) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<VrnDialog*>(w);
        d && d->TemplateId() == templateId && !d->property("vrnClosing").toBool())
      return d;
  return nullptr;
}

VrnDialog* UiTestEnv::OpenByCommand(unsigned command, unsigned templateId) {
  window->Command(command);
  return OpenDialog(templateId);
}

int UiTestEnv::PostedCount(unsigned message) const {
  int n = 0;
  for (const auto& p : posted) n += p.first == message;
  return n;
}

bool UiTestEnv::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window && event->type() == VrnEvent::EventType()) {
    const auto* e = static_cast<const VrnEvent*>(event);
    posted.emplace_back(e->message, e->param1);
  }
  return false;
}

bool UiTestEnv::Screenshot(QWidget* w, const QString& name) {
  const char* dir = std::getenv("VRN_SCREENSHOT_DIR");
  if (!dir || !QDir().mkpath(QString::fromUtf8(dir))) return false;
  return w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + name);
}
