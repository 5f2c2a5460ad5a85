#include "help.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "message_box.h"
#include "resource_module.h"
#include "ui_strings.h"
#include "vrn_resource_ids.h"

char helpFileName[260] = "";

namespace {

constexpr unsigned MAIN_PANEL = ID_MAIN_WINDOW;

struct HelpInstance {
  QString document;  // the whole HTML text
  QString title;
  QWidget* window = nullptr;  // created on first use
  QTextBrowser* browser = nullptr;
  QString shownId;
};

std::unique_ptr<HelpInstance> help;

// The section `id` of the document, empty when it has none.
QString Section(const QString& id) {
  if (!help) return {};
  const QRegularExpression start(QStringLiteral("<section[^>]*\\bid\\s*=\\s*\"%1\"[^>]*>")
                                     .arg(QRegularExpression::escape(id)),
                                 QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = start.match(help->document);
  if (!m.hasMatch()) return {};
  const qsizetype end = help->document.indexOf(QStringLiteral("</section>"), m.capturedEnd(),
                                                Qt::CaseInsensitive);
  const qsizetype stop = end < 0 ? help->document.size() : end;
  return help->document.mid(m.capturedEnd(), stop - m.capturedEnd());
}

// HM_DISPLAY_HELP: false when there is no instance or no such panel.
bool ShowSection(const QString& id) {
  const QString html = Section(id);
  if (html.isEmpty()) return false;
  if (!help->window) {
    help->window = new QWidget(nullptr, Qt::Window);
    help->window->setAttribute(Qt::WA_DeleteOnClose, false);
    help->window->setWindowTitle(help->title);
    help->window->resize(520, 420);
    auto* layout = new QVBoxLayout(help->window);
    layout->setContentsMargins(0, 0, 0, 0);
    help->browser = new QTextBrowser(help->window);
    help->browser->setOpenLinks(false);
    layout->addWidget(help->browser);
    QObject::connect(help->browser, &QTextBrowser::anchorClicked, help->window,
                     [](const QUrl& url) {
                       if (url.hasFragment()) ShowSection(url.fragment());
                     });
  }
  help->browser->setHtml(html);
  help->shownId = id;
  help->window->show();
  help->window->raise();
  return true;
}

QString PanelId(unsigned panel) { return QStringLiteral("panel-%1").arg(panel); }

// The identifier of the control that has the keyboard focus (the dialog
// loader gives every control its identifier as the property "vrnId").
unsigned FocusIdentifier() {
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    const QVariant id = w->property("vrnId");
    if (id.isValid()) return id.toUInt();
    if (w->isWindow()) break;
  }
  return 0;
}

}  // namespace

std::string HelpDocumentPath(const std::string& name) {
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/../share/varnel/help/") +
          QString::fromStdString(name))
      .toStdString();
}

void DestroyHelp() {
  if (!help) return;
  delete help->window;
  help.reset();
}

bool HaveHelp() { return help != nullptr; }

void InitHelp() {
  DestroyHelp();
  QFile file(QString::fromStdString(HelpDocumentPath(helpFileName)));
  if (!helpFileName[0] || !file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(nullptr, FormatText("Failed to create Help Instance for %s", {helpFileName}),
                   "Varnel : ERROR", MB_OK | MB_ERROR);
    return;
  }
  help = std::make_unique<HelpInstance>();
  help->document = QString::fromUtf8(file.readAll());
  help->title = UiQString(IDS_HELP_WINDOW_TITLE, 40);
  // Associating the instance with the main window cannot fail here: the
  // window's help requests go through ShowHelpPanel.
}

unsigned HelpPanelFor(unsigned window, unsigned focus) {
  const ResourceModule* module = CurrentResources();
  const HelpTable* table = LoadHelpTable(module, ID_MAIN_WINDOW);
  if (!table) return 0;
  for (const HelpTableEntry& entry : table->entries) {
    if (entry.window != window) continue;
    const HelpSubTable* sub = LoadHelpSubTable(module, entry.subtable);
    return sub ? sub->PanelFor(focus) : 0;
  }
  return 0;
}

unsigned ShowHelpPanel(unsigned panel) {
  const unsigned focus = FocusIdentifier();
  if (focus) {
    const unsigned mapped = HelpPanelFor(panel, focus);
    if (mapped && ShowSection(PanelId(mapped))) return mapped;
    if (mapped != focus && ShowSection(PanelId(focus))) return focus;
  }
  if (ShowSection(PanelId(panel))) return panel;
  if (ShowSection(PanelId(MAIN_PANEL))) return MAIN_PANEL;
  ShowMessageBox(nullptr, "Ho Help Found or error..", "Help manager ERROR :", MB_OK | MB_ERROR);
  return 0;
}

void ShowHelpIndex() {
  if (!ShowSection(QStringLiteral("index")))
    ShowMessageBox(nullptr, "Ho Help Found or error..", "Help manager ERROR :", MB_OK | MB_ERROR);
}

void ShowHelpForHelp() {
  if (!ShowSection(QStringLiteral("help-for-help")))
    ShowMessageBox(nullptr, "Ho Help Found or error..", "Help manager ERROR :", MB_OK | MB_ERROR);
}

unsigned ShownHelpPanel() {
  if (!help || !help->window || !help->window->isVisible()) return 0;
  if (!help->shownId.startsWith(QStringLiteral("panel-"))) return 0;
  return help->shownId.mid(6).toUInt();
}
