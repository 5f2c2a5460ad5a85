// Line printing of the FILES interface, on Qt print support.
//
// A printer handle names one printer: a system printer by name, or the PDF
// printer, which is always offered (so printing works with no printers) and
// writes each job to the PDF file chosen with it; a later job replaces the
// file. Handles stay valid until the process ends. A job may run on any thread
// (the print threads of trace files); one job is used by one thread.
#ifndef VRN_UI_PRINTING_H
#define VRN_UI_PRINTING_H

#include <functional>
#include <string>

class QWidget;

struct PrinterRecord;
struct PrintJob;
typedef PrinterRecord* PrinterHandle;  // nullptr: none chosen

// Lets the user choose a printer (`anchor` is unused). nullptr when cancelled.
// Without a display the choice counts as cancelled.
PrinterHandle PrtSelectPrinter(void* anchor, QWidget* owner);
// Starts a job named `document`. 0 on success (`*job` set), non-zero on failure.
unsigned long PrtOpenPrintJob(PrinterHandle printer, const char* document, PrintJob** job);
// Prints one line (a line wider than the page is wrapped). 0 on success.
int PrtWriteLn(PrintJob* job, const char* text);
// Ends the job and hands it to the printer; frees `job`.
void PrtClosePrintJob(PrintJob* job);

// The PDF printer writing to `pdfFile`, as the choice dialog makes it.
PrinterHandle PdfPrinter(const std::string& pdfFile);
// A system printer by its name.
PrinterHandle NamedPrinter(const std::string& name);

// Tests: `hook` answers every printer choice (nullptr for cancelled); an empty
// function restores the dialog.
using PrinterChoiceHook = std::function<PrinterHandle()>;
void SetPrinterChoiceHook(PrinterChoiceHook hook);

#endif  // VRN_UI_PRINTING_H
