#include "notebook.h"

#include <QLabel>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Tabs on the right whose labels read across, like the tabs of a binder.
class SideTabBar : public QTabBar {
 public:
  explicit SideTabBar(QWidget* parent) : QTabBar(parent) {}

  void SetTabSize(const QSize& size) {
    tabSize_ = size;
    updateGeometry();
    update();
  }

 protected:
  QSize tabSizeHint(int index) const override {
    if (tabSize_.isValid() && !tabSize_.isEmpty()) return tabSize_;
    // Wide enough for the text written across, one line high with margins.
    const QSize across = fontMetrics().size(Qt::TextShowMnemonic, tabText(index));
    return QSize(across.width() + 4 * fontMetrics().averageCharWidth(), across.height() * 2);
  }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
      QStyleOptionTab tab;
      initStyleOption(&tab, i);
      painter.drawControl(QStyle::CE_TabBarTabShape, tab);
      const QRect text = tab.rect.adjusted(4, 2, -4, -2);
      painter.drawItemText(text, Qt::AlignCenter | Qt::TextShowMnemonic, tab.palette,
                           isTabEnabled(i), tabText(i), QPalette::WindowText);
    }
  }

 private:
  QSize tabSize_;
};

constexpr char PAGE_PROPERTY[] = "vrnNotebookPage";
constexpr char STATUS_PROPERTY[] = "vrnNotebookStatus";

}  // namespace

Notebook::Notebook(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new SideTabBar(this));
  setTabPosition(QTabWidget::East);
  setDocumentMode(false);
}

int Notebook::InsertPage(QWidget* page, const QString& tab, const QString& status) {
  auto* sheet = new QWidget;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  page->setParent(sheet);
  layout->addWidget(page, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addStretch(1);
  auto* line = new QLabel(status, sheet);
  line->setAlignment(Qt::AlignCenter);
  line->setObjectName(QStringLiteral("statusLine"));
  layout->addWidget(line);
  sheet->setProperty(PAGE_PROPERTY, QVariant::fromValue(static_cast<QObject*>(page)));
  sheet->setProperty(STATUS_PROPERTY, QVariant::fromValue(static_cast<QObject*>(line)));
  page->show();
  return addTab(sheet, tab);
}

QWidget* Notebook::PageWindow(int index) const {
  const QWidget* sheet = widget(index);
  return sheet ? qobject_cast<QWidget*>(sheet->property(PAGE_PROPERTY).value<QObject*>()) : nullptr;
}

QString Notebook::StatusText(int index) const {
  const QWidget* sheet = widget(index);
  const auto* line = sheet ? qobject_cast<QLabel*>(sheet->property(STATUS_PROPERTY).value<QObject*>())
                           : nullptr;
  return line ? line->text() : QString();
}

void Notebook::SetMajorTabSize(const QSize& size) {
  static_cast<SideTabBar*>(tabBar())->SetTabSize(size);
}
