#include "printing.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>
#include <memory>

#include "headless.h"
#include "mutex.h"

struct PrinterRecord {
  bool pdf = false;
  std::string target;  // PDF file name or printer name
};

struct PrintJob {
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  int y = 0;
  int lineHeight = 0;
  bool failed = false;
};

namespace {

Mutex recordsMutex;
std::deque<std::unique_ptr<PrinterRecord>> records GUARDED_BY(recordsMutex);  // live until the process ends

Mutex hookMutex;
PrinterChoiceHook hookFn GUARDED_BY(hookMutex);

PrinterHandle Keep(bool pdf, const std::string& target) {
  auto record = std::make_unique<PrinterRecord>();
  record->pdf = pdf;
  record->target = target;
  MutexLock lock(&recordsMutex);
  records.push_back(std::move(record));
  return records.back().get();
}

const char* const PDF_ENTRY = "PDF file";

// The choice: a list of the system's printers with the PDF printer first, and
// for the PDF printer the file that its jobs write.
PrinterHandle RunChoiceDialog(QWidget* owner) {
  QDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Varnel/2 - Choose printer"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QComboBox(&dialog);
  list->addItem(QString::fromLatin1(PDF_ENTRY));
  for (const QString& name : QPrinterInfo::availablePrinterNames()) list->addItem(name);
  layout->addWidget(new QLabel(QStringLiteral("Printer:"), &dialog));
  layout->addWidget(list);
  auto* fileRow = new QHBoxLayout;
  auto* file = new QLineEdit(QDir::current().absoluteFilePath(QStringLiteral("varnel.pdf")), &dialog);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
  fileRow->addWidget(file);
  fileRow->addWidget(browse);
  layout->addLayout(fileRow);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString name = QFileDialog::getSaveFileName(&dialog, QStringLiteral("PDF file"),
                                                      file->text(), QStringLiteral("PDF (*.pdf)"));
    if (!name.isEmpty()) file->setText(name);
  });
  QObject::connect(list, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
    file->setEnabled(index == 0);
    browse->setEnabled(index == 0);
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  if (list->currentIndex() == 0) {
    if (file->text().isEmpty()) return nullptr;
    return PdfPrinter(file->text().toStdString());
  }
  return NamedPrinter(list->currentText().toStdString());
}

}  // namespace

PrinterHandle PdfPrinter(const std::string& pdfFile) { return Keep(true, pdfFile); }
PrinterHandle NamedPrinter(const std::string& name) { return Keep(false, name); }

void SetPrinterChoiceHook(PrinterChoiceHook hook) {
  MutexLock lock(&hookMutex);
  hookFn = std::move(hook);
}

PrinterHandle PrtSelectPrinter(void* /*anchor*/, QWidget* owner) {
  PrinterChoiceHook hook;
  {
    MutexLock lock(&hookMutex);
    hook = hookFn;
  }
  if (hook) return hook();
  if (IsHeadless()) return nullptr;
  return RunChoiceDialog(owner);
}

unsigned long PrtOpenPrintJob(PrinterHandle printer, const char* document, PrintJob** job) {
  if (!job) return 1;
  *job = nullptr;
  if (!printer) return 1;
  auto out = std::make_unique<PrintJob>();
  out->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (printer->pdf) {
    out->printer->setOutputFormat(QPrinter::PdfFormat);
    out->printer->setOutputFileName(QString::fromStdString(printer->target));
  } else {
    out->printer->setPrinterName(QString::fromStdString(printer->target));
    if (!out->printer->isValid()) return 2;
  }
  out->printer->setDocName(QString::fromUtf8(document ? document : ""));
  out->printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  if (!out->painter.begin(out->printer.get())) return 3;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(9);
  out->painter.setFont(font);
  out->lineHeight = out->painter.fontMetrics().lineSpacing();
  *job = out.release();
  return 0;
}

int PrtWriteLn(PrintJob* job, const char* text) {
  if (!job || job->failed) return 1;
  const QRect page = job->painter.viewport();
  const QString line = QString::fromUtf8(text ? text : "");
  const QRect bounds = job->painter.fontMetrics().boundingRect(
      QRect(0, 0, page.width(), 1 << 20), Qt::TextWrapAnywhere | Qt::AlignLeft, line);
  const int height = std::max(bounds.height(), job->lineHeight);
  if (job->y > 0 && job->y + height > page.height()) {
    if (!job->printer->newPage()) {
      job->failed = true;
      return 2;
    }
    job->y = 0;
  }
  job->painter.drawText(QRect(0, job->y, page.width(), height), Qt::TextWrapAnywhere | Qt::AlignLeft,
                        line);
  job->y += height;
  return 0;
}

void PrtClosePrintJob(PrintJob* job) {
  if (!job) return;
  job->painter.end();
  delete job;
}
