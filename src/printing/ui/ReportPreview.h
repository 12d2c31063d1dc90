#pragma once
// The print preview: the prepared pages one at a time, with zoom, page navigation, find, print
// (with the print dialog) and export to the eight file kinds.

#include <QDialog>

#include <memory>

#include "printing/ReportRenderer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class ReportPageCanvas;

class ReportPreview : public QDialog
{
    Q_OBJECT
  public:
    explicit ReportPreview(std::shared_ptr<const PreparedReport> report, QWidget *parent = nullptr);
    ~ReportPreview() override;

    int currentPage() const { return page_; }
    int pageCount() const { return int(report_->pages.size()); }
    double zoom() const { return zoom_; }

    void showPage(int index);
    void setZoom(double zoom);
    // Finds the next text holding the words (ignoring case) from the current place onwards,
    // turning pages; answers false, after saying so, when there is none.
    bool findNext(const QString &words);
    // Print with the print dialog; export through a save dialog.
    void printWithDialog();
    void exportToFile();

  private:
    void buildToolbar();
    void updateNavigation();

    std::shared_ptr<const PreparedReport> report_;
    int page_ = 0;
    double zoom_ = 1.0;
    int foundPage_ = -1;
    int foundItem_ = -1;
    ReportPageCanvas *canvas_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QSpinBox *pageBox_ = nullptr;
    QLabel *pageTotal_ = nullptr;
    QComboBox *zoomBox_ = nullptr;
    QLineEdit *findEdit_ = nullptr;
};

// Prints the pages the printer's dialog chose (every page, or its page range) on the printer (no
// dialog); a printer that prints to a PDF file writes them through ExportPreparedReport. Answers
// false when the printer cannot be used.
bool PrintPreparedReport(const PreparedReport &report, QPrinter &printer);
