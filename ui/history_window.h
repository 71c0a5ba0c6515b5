// The History window on Linux: the record of the run as a time plot of °C, a
// histogram of codes and their statistics, with csv export. What it does is
// HistoryBehaviour's (form/history/history_behaviour.h); this face places the
// controls of history_design.h, routes their events there, carries out what
// HistoryFace asks and draws the model's pictures with QPainter.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "history_behaviour.h"
#include "history_design.h"
#include "history_model.h"
#include "history_record.h"
#include "worker.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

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

// The time plot: a drawing that takes keyboard focus and turns the mouse,
// the wheel and its keys into the behaviour's calls.
class HistoryPlot : public HistoryDrawing {
    Q_OBJECT
  public:
    HistoryPlot(Model model, history::HistoryBehaviour& behaviour, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    history::HistoryBehaviour& behaviour_;
};

class HistoryWindow : public QWidget, private history::HistoryFace {
    Q_OBJECT
  public:
    // Asks which logs to open, one or several files; none cancels.
    using FileChooser = std::function<QStringList()>;
    // Asks where to save, offered a path; an empty name cancels.
    using SaveChooser = std::function<QString(const QString& offered)>;

    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times now.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText,
             history::WallClock::time_point wall = history::WallClock::now(),
             history::SteadyClock::time_point steady = history::SteadyClock::now()) {
        behaviour_.Add(reading, referenceText, supplyText, wall, steady);
    }

    // Shows the window, or brings it forward when it is open.
    void Open() { behaviour_.Open(); }

    history::HistoryBehaviour& Behaviour() { return behaviour_; }
    const history::History& Record() const { return behaviour_.Record(); }

    // Replaces the save dialog, for tests.
    void SetFileChooser(SaveChooser chooser) { chooser_ = std::move(chooser); }
    // Whether a csv is being written, a slice at a time.
    bool Saving() const { return behaviour_.Saving(); }
    // Replaces the open dialog, for tests.
    void SetOpenChooser(FileChooser chooser) { openChooser_ = std::move(chooser); }

    QComboBox* SpanBox;
    QPushButton* SaveCsv;
    QPushButton* CopyStatistics;
    QPushButton* ClearRecord;
    QLabel* RecordStart;
    HistoryPlot* Plot;
    HistoryDrawing* Histogram;
    QPlainTextEdit* Statistics;
    QPushButton* OpenLog;
    QListWidget* Legend;
    QPushButton* BackToLive;
    QPushButton* ShowLog;
    QPushButton* CancelOpen;
    QLabel* LogNote;

  signals:
    // A save has ended: `ok` false when the file could not be written.
    void saved(bool ok, const QString& path);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // HistoryFace: what the behaviour asks of the window.
    bool Shown() const override;
    void Show() override;
    void SetRecordStartText(const std::string& text) override;
    void SetLegend(const std::vector<history::LegendItem>& items) override;
    history::ItemRoom LegendItemRoom() const override;
    bool StatisticsSelected() const override;
    void ShowStatistics(const history::StatisticsTable& table,
                        const history::TextChange& text) override;
    void Redraw() override;
    void SetSaveEnabled(bool enabled) override;
    std::string ChooseSaveFile(const std::string& folder, const std::string& name) override;
    void SaveEnded(bool ok, const std::string& path) override;
    void Copy(const std::string& text) override;
    std::vector<std::string> ChooseOpenFiles() override;
    void SetLogNoteText(const std::string& text) override;
    void SetSpanChoice(int index) override;
    void SetControlEnabled(history::Control control, bool enabled) override;
    // A queued call to this window, dropped with it.
    void Post(std::function<void()> task) override;

    SaveChooser chooser_;
    FileChooser openChooser_;
    // Each control of history_design.h, in the order of kControls.
    std::array<QWidget*, history::kControlCount> controls_{};
    history::HistoryBehaviour behaviour_{*this};
};
