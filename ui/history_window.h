// The History window on Linux: the record of the run as a time plot of °C, a
// histogram of codes and their statistics, with csv export. What it shows is
// computed in form/ (history_model.h); this face only places the controls of
// history_design.h and draws the model's pictures with QPainter.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "history_export.h"
#include "history_model.h"
#include "history_record.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// A control that draws a Picture made for its size.
class HistoryDrawing : public QWidget {
    Q_OBJECT
  public:
    using Model =
        std::function<history::Picture(const form1::Rect& area, const history::TextMetrics&)>;
    HistoryDrawing(Model model, QWidget* parent);

    // The picture as last drawn, in this control's coordinates.
    const history::Picture& LastPicture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Model model_;
    history::Picture picture_;
};

class HistoryWindow : public QWidget {
    Q_OBJECT
  public:
    // Asks where to save; an empty name cancels.
    using FileChooser = std::function<QString()>;

    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times now.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText,
             history::WallClock::time_point wall = history::WallClock::now(),
             history::SteadyClock::time_point steady = history::SteadyClock::now());
    // The board's port as the user knows it, for the saved csv's port field.
    void SetPort(std::string port) { port_ = std::move(port); }

    // Shows the window, or brings it forward when it is open.
    void Open();

    const history::History& Record() const { return history_; }

    // Replaces the save dialog, for tests.
    void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // Whether a csv is being written, a slice at a time.
    bool Saving() const { return export_ != nullptr; }

    QComboBox* SpanBox;
    QPushButton* SaveCsv;
    QPushButton* CopyStatistics;
    QPushButton* ClearRecord;
    QLabel* RecordStart;
    HistoryDrawing* Plot;
    HistoryDrawing* Histogram;
    QPlainTextEdit* Statistics;

  signals:
    // A save has ended: `ok` false when the file could not be written.
    void saved(bool ok, const QString& path);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Refresh();
    void SpanChange();
    void SaveClick();
    void CopyClick();
    void ClearClick();
    void WriteSlice();
    void EndSave(bool ok);

    history::History history_;
    FileChooser chooser_;
    std::unique_ptr<history::CsvSave> export_;
    std::string port_;
    QString exportPath_;
    QTimer* exportTimer_;
};
