// Following an opened log: where the loader's reading ended, the reading of
// what the file gains over a temporary folder (lines in pieces, rotation by
// a move and a new file, truncation, replacement, the date-named next file,
// a file that vanishes), the adding of it to the log's ports (gaps, lines
// out of order, new ports, a file read again), and the window following a
// log that grows.
#include "history_follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "history_behaviour.h"
#include "history_export.h"
#include "history_face.h"
#include "history_log.h"
#include "history_log_export.h"
#include "history_model.h"
#include "reading_lines.h"

using namespace std::chrono_literals;
using history::FollowedBatch;
using history::LoadedLog;
using history::LogTail;

namespace {

// 2026-12-15T12:00:00Z
constexpr std::int64_t kStart = 1797336000000;

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// The reader's csv line of a reading `ms` after kStart on `port`.
std::string CsvAt(std::int64_t ms, const std::string& port = "COM3", int code = 0x0A00) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart + ms));
    return CsvLine(ToLocalTime(at), MakeReading(SampleOf(code), "1.54", "5.00"), port);
}

// Readings every 500 ms from `from` ms on.
std::string Readings(int count, std::int64_t from = 0, const std::string& port = "COM3") {
    std::string text;
    for (int i = 0; i < count; ++i) text += CsvAt(from + i * 500, port);
    return text;
}

// ---- Where the loader ended ------------------------------------------------------

// At every length of a file cut short: the byte after its last whole line,
// the lines before it, and whether a half line follows; the file's identity.
TEST(HistoryFollow, TheLoaderTellsWhereItsReadingEnded) {
    const std::string text = CsvHeader() + Readings(3);
    for (std::size_t length = text.find('\n') + 1; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        history::LogParser parser("/logs/night.csv");
        parser.Feed(std::string_view(text).substr(0, length));
        const LoadedLog log = parser.Finish();
        const std::size_t whole = text.rfind('\n', length - 1) + 1;
        EXPECT_EQ(log.end.offset, whole);
        EXPECT_EQ(log.end.lines,
                  static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + whole, '\n')));
        EXPECT_EQ(log.end.halfLine, whole < length);
    }

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "ykt-follow-identity.csv";
    std::ofstream(path, std::ios::binary) << text;
    std::atomic<bool> cancel{false};
    const LoadedLog log = history::LoadLog(path.string(), cancel, {});
    ASSERT_TRUE(log.end.file.has_value());
    const auto at = history::LookAt(path.string());
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*log.end.file, at->identity);
    EXPECT_EQ(log.end.offset, text.size());
    std::filesystem::remove(path);
}

struct NextNameCase {
    const char* followed;
    const char* name;
    bool next;
};

TEST(HistoryFollow, TheNextDateNamedFileDiffersOnlyInItsDigitsAndIsLater) {
    const NextNameCase cases[] = {
        {"lab-2026-12-15.csv", "lab-2026-12-16.csv", true},
        {"lab-2026-12-31.csv", "lab-2027-01-01.csv", true},
        {"lab-2026-12-15-23.csv", "lab-2026-12-16-00.csv", true},
        {"lab-2026-12-15.csv", "lab-2026-12-14.csv", false},   // earlier
        {"lab-2026-12-15.csv", "lab-2026-12-15.csv", false},   // itself
        {"lab-2026-12-15.csv", "lab-2026-12-16.json", false},  // another type
        {"lab-2026-12-15.csv", "lab-2026-12-1x.csv", false},   // a letter for a digit
        {"lab-2026-12-15.csv", "lab-2026-12-150.csv", false},  // longer
        {"lab-2026-12-15.csv", "lbb-2026-12-15.csv", false},   // not only digits
        {"night.csv", "nighu.csv", false},                     // no digits at all
    };
    for (const NextNameCase& c : cases) {
        EXPECT_EQ(history::IsNextDateNamed(c.followed, c.name), c.next)
            << c.followed << " then " << c.name;
    }
}

// ---- Reading what the file gains -----------------------------------------------

class FollowFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("ykt-follow-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        tail_.reset();
        // A follower's thread lets its file go once it sees it is stopped,
        // and Windows removes no folder while a file in it is open.
        for (auto waited = 0ms;; waited += 10ms) {
            std::error_code error;
            std::filesystem::remove_all(folder_, error);
            if (!error) break;
            ASSERT_LT(waited, 10s) << error.message();
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return PathOf(name);
    }
    void Append(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary | std::ios::app) << text;
    }

    // Loads the log `name` and starts following it where the load ended,
    // once `meanwhile` has run.
    LoadedLog Follow(const std::string& name, const std::function<void()>& meanwhile = {}) {
        std::atomic<bool> cancel{false};
        LoadedLog log = history::LoadLog(PathOf(name), cancel, {});
        EXPECT_EQ(log.refusal, "");
        if (meanwhile) meanwhile();
        tail_ = std::make_unique<LogTail>(history::FollowStart{log.path, log.format, log.end});
        return log;
    }
    // What one look at the file hands over, the empty batches left out.
    std::vector<FollowedBatch> Look() {
        std::vector<FollowedBatch> batches;
        tail_->Look([&](FollowedBatch&& batch) {
            if (!batch.lines.empty() || batch.skipped > 0) batches.push_back(std::move(batch));
            return true;
        });
        return batches;
    }
    // The times of the readings of `batches`, in ms after kStart, and their lines.
    struct Read {
        std::vector<std::int64_t> times;
        std::vector<std::uint64_t> lines;
        std::uint64_t skipped = 0;
        std::string firstReason;
    };
    static Read ReadIn(const std::vector<FollowedBatch>& batches) {
        Read read;
        for (const FollowedBatch& batch : batches) {
            for (const history::FollowedLine& line : batch.lines) {
                read.times.push_back(line.reading.wallMilliseconds - kStart);
                read.lines.push_back(line.line);
            }
            if (read.skipped == 0 && batch.skipped > 0) read.firstReason = batch.firstSkippedReason;
            read.skipped += batch.skipped;
        }
        return read;
    }

    std::filesystem::path folder_;
    std::unique_ptr<LogTail> tail_;
};

using Times = std::vector<std::int64_t>;
using Lines = std::vector<std::uint64_t>;

// What came after the load, before following began, is read; a line in
// pieces, once it is whole; nothing twice.
TEST_F(FollowFolder, ReadsOnFromTheLoadsEndAndAHalfLineOnceItIsWhole) {
    const std::string third = CsvAt(1000);
    Write("night.csv", CsvHeader() + Readings(2) + third.substr(0, 10));
    const LoadedLog log = Follow("night.csv", [&] { Append("night.csv", third.substr(10, 5)); });
    EXPECT_EQ(log.ports.at(0).readings, 2u);
    EXPECT_TRUE(log.end.halfLine);
    EXPECT_TRUE(Look().empty());
    Append("night.csv", third.substr(15) + CsvAt(1500).substr(0, 7));
    Read read = ReadIn(Look());
    EXPECT_EQ(read.times, (Times{1000}));
    EXPECT_EQ(read.lines, (Lines{4}));
    Append("night.csv", CsvAt(1500).substr(7) + "\n" + CsvAt(2000));
    read = ReadIn(Look());
    EXPECT_EQ(read.times, (Times{1500, 2000}));
    EXPECT_EQ(read.lines, (Lines{5, 7}));
    EXPECT_EQ(read.skipped, 1u);
    EXPECT_EQ(read.firstReason, "an empty line");
    EXPECT_TRUE(Look().empty()) << "nothing new, nothing again";
}

// Each way the file under its name becomes another, with what the reader
// writes into the old one before it reopens: the old file read to its end,
// then the new one from its start, its header no skipped line.
TEST_F(FollowFolder, FollowsTheFileUnderItsNameThroughARotation) {
    const auto path = [this](const char* name) { return folder_ / name; };
    struct Case {
        const char* name;
        std::function<void()> rotate;
        // What the old file gains after it, before the new one has a line.
        bool oldGoesOn;
    };
    const Case cases[] = {
        {"moved away and created again",
         [&] {
             std::filesystem::rename(path("night.csv"), path("night.csv.1"));
             Write("night.csv", "");
         },
         true},
        {"moved away, the reader reopening",
         [&] { std::filesystem::rename(path("night.csv"), path("night.csv.1")); }, true},
        {"truncated", [&] { Write("night.csv", ""); }, false},
#ifndef _WIN32
        // Windows moves no file over one that is open.
        {"replaced",
         [&] {
             Write("new.csv", "");
             std::filesystem::rename(path("new.csv"), path("night.csv"));
         },
         false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("night.csv.1"));
        Write("night.csv", CsvHeader() + Readings(3));
        Follow("night.csv");
        Append("night.csv", CsvAt(1500));
        ASSERT_EQ(ReadIn(Look()).times, (Times{1500}));

        c.rotate();
        EXPECT_TRUE(Look().empty());
        if (c.oldGoesOn) {
            // Into the file moved away, still followed while the new one is empty.
            Append("night.csv.1", CsvAt(2000));
            EXPECT_EQ(ReadIn(Look()).times, (Times{2000}));
        }
        // The new file as the reader starts it: its header, then readings.
        Append("night.csv", CsvHeader() + CsvAt(3000) + CsvAt(3500));
        const std::vector<FollowedBatch> batches = Look();
        const Read read = ReadIn(batches);
        EXPECT_EQ(read.times, (Times{3000, 3500}));
        EXPECT_EQ(read.lines, (Lines{2, 3}));
        EXPECT_EQ(read.skipped, 0u) << read.firstReason;
        ASSERT_FALSE(batches.empty());
        EXPECT_EQ(batches.front().generation, 1u);
        EXPECT_EQ(batches.front().path, PathOf("night.csv"));
        EXPECT_EQ(tail_->Path(), PathOf("night.csv"));
    }
}

// A half line left in the file when it is taken again is skipped, once.
TEST_F(FollowFolder, AHalfLineLeftByARotationIsSkippedOnce) {
    Write("night.csv", CsvHeader() + Readings(2) + CsvAt(1000).substr(0, 9));
    Follow("night.csv");
    EXPECT_TRUE(Look().empty());
    Write("night.csv", CsvHeader() + CsvAt(4000));
    const Read read = ReadIn(Look());
    EXPECT_EQ(read.times, (Times{4000}));
    EXPECT_EQ(read.skipped, 1u);
    EXPECT_EQ(read.firstReason, "a half line at the end (no end of line)");
    EXPECT_TRUE(Look().empty());
}

// The reader's next date-named file, once it appears and the old one is
// read to its end; a log whose next file was there already is an old one,
// followed under its own name only.
TEST_F(FollowFolder, GoesOnToTheReadersNextDateNamedFile) {
    Write("lab-2026-12-15.csv", CsvHeader() + Readings(3));
    Write("lab-2026-12-15.json", "");  // another type: not the next
    Follow("lab-2026-12-15.csv");
    EXPECT_TRUE(Look().empty());

    Append("lab-2026-12-15.csv", CsvAt(1500));
    Write("lab-2026-12-16.csv", CsvHeader() + CsvAt(2000));
    Write("lab-2026-12-17.csv", CsvHeader() + CsvAt(9000));
    // The old file's last line first; the new file at the look after.
    EXPECT_EQ(ReadIn(Look()).times, (Times{1500}));
    std::vector<FollowedBatch> batches = Look();
    EXPECT_EQ(ReadIn(batches).times, (Times{2000}));
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front().path, PathOf("lab-2026-12-16.csv"));
    EXPECT_EQ(tail_->Path(), PathOf("lab-2026-12-16.csv"));
    // And on to the one after, once the 16th has nothing more.
    EXPECT_EQ(ReadIn(Look()).times, (Times{9000}));
    EXPECT_EQ(tail_->Path(), PathOf("lab-2026-12-17.csv"));

    // An old log of the series stays itself.
    Follow("lab-2026-12-15.csv");
    EXPECT_TRUE(Look().empty());
    EXPECT_TRUE(Look().empty());
    EXPECT_EQ(tail_->Path(), PathOf("lab-2026-12-15.csv"));
}

// A file deleted under the follower: nothing read, nothing lost; the name
// made again, read from its start.
TEST_F(FollowFolder, AFileThatVanishesAndComesBack) {
    Write("night.csv", CsvHeader() + Readings(3));
    Follow("night.csv");
    std::filesystem::remove(folder_ / "night.csv");
    EXPECT_TRUE(Look().empty());
    EXPECT_TRUE(Look().empty());
#ifndef _WIN32
    // Windows keeps a deleted file's name until its last handle is closed,
    // and Wine does not say that the deletion is pending: there, the name
    // comes back only once the log is no longer followed.
    // Another file, not even a plain one, under its name.
    std::filesystem::create_directory(folder_ / "night.csv");
    EXPECT_TRUE(Look().empty());
    std::filesystem::remove(folder_ / "night.csv");
    Write("night.csv", CsvHeader() + CsvAt(5000));
    const std::vector<FollowedBatch> batches = Look();
    EXPECT_EQ(ReadIn(batches).times, (Times{5000}));
    ASSERT_FALSE(batches.empty());
    EXPECT_GT(batches.front().generation, 0u);
#endif
}

// Whatever a file gains, the batches stay within their bytes: a line too
// long is skipped, and the lines around it are read.
TEST_F(FollowFolder, ALineTooLongIsSkippedWithinTheBatchesBytes) {
    Write("night.csv", CsvHeader() + Readings(1));
    Follow("night.csv");
    std::string text(3 * history::kBatchBytes, 'x');
    text += '\n';
    text += CsvAt(500);
    Append("night.csv", text);
    std::size_t batches = 0;
    Read read;
    tail_->Look([&](FollowedBatch&& batch) {
        ++batches;
        const Read some = ReadIn({batch});
        read.times.insert(read.times.end(), some.times.begin(), some.times.end());
        if (read.skipped == 0) read.firstReason = some.firstReason;
        read.skipped += some.skipped;
        return true;
    });
    EXPECT_GE(batches, 3u);
    EXPECT_EQ(read.times, (Times{500}));
    EXPECT_EQ(read.skipped, 1u);
    EXPECT_EQ(read.firstReason, "a line longer than any reading");
}

// ---- Adding to the log's ports -------------------------------------------------

LoadedLog Parsed(const std::string& text, std::size_t capacity = history::Record::kBlock) {
    history::LogParser parser("/logs/night.csv", capacity);
    parser.Feed(text);
    return parser.Finish();
}

FollowedBatch BatchOf(const std::string& text, std::uint64_t generation = 0,
                      std::uint64_t firstLine = 1) {
    FollowedBatch batch;
    batch.path = "/logs/night.csv";
    batch.generation = generation;
    std::uint64_t line = firstLine;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        history::FollowedLine read;
        LogFields fields;
        EXPECT_EQ(ParseLogLine(LogFormat::Csv, text.substr(at, end - at), fields, read.reading),
                  nullptr);
        read.port = fields.port;
        read.line = line++;
        batch.lines.push_back(read);
        at = end + 1;
    }
    return batch;
}

// The times in ms after kStart of a port's record, a gap as -1.
std::vector<std::int64_t> TimesOf(const history::LogPort& port) {
    std::vector<std::int64_t> times;
    const history::Record& record = port.history.Entries();
    record.ForEach(record.Begin(), record.End(), [&](const history::Entry& entry) {
        times.push_back(entry.IsGap() ? -1 : entry.wallMilliseconds - kStart);
    });
    return times;
}

// As the loader makes a port: a gap where a reading comes later than 1.5
// times the usual spacing; a line earlier than its port's last skipped,
// counted and named with the thread's own skips in the file's order; a new
// port, with a usual spacing of its own.
TEST(FollowedReadings, AddsToThePortsAsTheLoaderMakesThem) {
    LoadedLog log = Parsed(CsvHeader() + Readings(4) + CsvAt(1500, "COM9").substr(0, 8));
    ASSERT_EQ(log.skipped, 1u) << "the half line, until followed";
    history::FollowedReadings readings(log);
    EXPECT_EQ(log.skipped, 0u);
    EXPECT_EQ(log.SkippedText(), "");

    FollowedBatch batch =
        BatchOf(CsvAt(2000) + CsvAt(2750) + CsvAt(3501) + CsvAt(3000) + CsvAt(0, "COM9") +
                    CsvAt(700, "COM9") + CsvAt(1400, "COM9") + CsvAt(5000, "COM9"),
                0, 6);
    batch.skipped = 2;
    batch.firstSkipped = 14;
    batch.firstSkippedReason = "an empty line";
    const history::FollowedChange change = readings.Add(batch);

    ASSERT_EQ(log.ports.size(), 2u);
    // 1.5 times the usual 500 ms is 750 ms.
    EXPECT_EQ(TimesOf(log.ports[0]), (Times{0, 500, 1000, 1500, 2000, 2750, -1, 3501}));
    EXPECT_EQ(log.ports[0].readings, 7u);
    EXPECT_EQ(log.ports[1].name, "COM9");
    EXPECT_EQ(TimesOf(log.ports[1]), (Times{0, 700, 1400, -1, 5000}));
    EXPECT_EQ(log.SkippedText(),
              "3 lines skipped; the first, line 9: earlier than the line before it of the same "
              "port.");
    EXPECT_TRUE(change.Grew(0));
    EXPECT_TRUE(change.Grew(1));
    EXPECT_TRUE(change.portsAdded);
    EXPECT_TRUE(change.skipped);
    EXPECT_FALSE(change.renamed);

    // A batch of the next file.
    FollowedBatch next = BatchOf(CsvAt(5500, "COM9"));
    next.path = "/logs/night-2.csv";
    const history::FollowedChange renamed = readings.Add(next);
    EXPECT_TRUE(renamed.renamed);
    ASSERT_EQ(log.files.size(), 2u) << "the next file is one of the log's";
    EXPECT_EQ(log.files[1].path, "/logs/night-2.csv");
    EXPECT_EQ(log.end.index, 1u);
    EXPECT_EQ(log.Name(), "night.csv and 1 more");
    EXPECT_EQ(log.ports[1].FileOf(log.ports[1].history.Entries().End() - 1), 1u)
        << "its lines are the next file's";
    EXPECT_FALSE(renamed.Grew(0));
    EXPECT_TRUE(renamed.Grew(1));
    EXPECT_FALSE(renamed.portsAdded);
    EXPECT_FALSE(renamed.skipped);
}

// A file taken again from its start (truncated and written again, or
// replaced by a longer copy): what was read before is neither added nor
// counted; from a port's first later reading on, the usual rules.
TEST(FollowedReadings, AFileReadAgainAddsOnlyWhatIsNew) {
    LoadedLog log = Parsed(CsvHeader() + Readings(3) + Readings(3, 0, "COM9"));
    history::FollowedReadings readings(log);
    readings.Add(
        BatchOf(Readings(5) + Readings(2, 0, "COM9") + CsvAt(500, "COM9") + CsvAt(100, "COM9"), 1));
    EXPECT_EQ(TimesOf(log.ports[0]), (Times{0, 500, 1000, 1500, 2000}));
    EXPECT_EQ(TimesOf(log.ports[1]), (Times{0, 500, 1000}));
    EXPECT_EQ(log.skipped, 0u);
    readings.Add(BatchOf(CsvAt(2500) + CsvAt(1000) + CsvAt(1500, "COM9"), 1));
    EXPECT_EQ(TimesOf(log.ports[0]), (Times{0, 500, 1000, 1500, 2000, 2500}));
    EXPECT_EQ(TimesOf(log.ports[1]), (Times{0, 500, 1000, 1500}));
    EXPECT_EQ(log.skipped, 1u) << "earlier than its port's last, once caught up";
}

// A port keeps its newest readings up to its record's capacity; the ports
// up to the most a log may have, and the lines of any more are skipped.
TEST(FollowedReadings, PortsAndTheirReadingsStayWithinTheLoadersBounds) {
    LoadedLog log = Parsed(CsvHeader() + Readings(2));
    const std::size_t capacity = log.ports[0].history.Entries().Capacity();
    history::FollowedReadings readings(log);
    readings.Add(BatchOf(Readings(static_cast<int>(capacity) + 10, 1000)));
    const history::Record& record = log.ports[0].history.Entries();
    EXPECT_EQ(record.Size(), capacity);
    EXPECT_EQ(record[record.End() - 1].wallMilliseconds - kStart,
              1000 + static_cast<std::int64_t>(capacity + 9) * 500);
    EXPECT_EQ(log.ports[0].readings, capacity + 12);
    EXPECT_NE(history::KeptText(log.ports[0]), "");

    std::string many;
    for (std::size_t port = 0; port <= history::kMostPorts; ++port) {
        many += CsvAt(999999, "port" + std::to_string(port));
    }
    readings.Add(BatchOf(many));
    EXPECT_EQ(log.ports.size(), history::kMostPorts);
    EXPECT_EQ(log.skipped, 2u);
    EXPECT_EQ(log.firstSkippedReason, "more ports than a log may have");
}

// ---- The window following a log that grows -------------------------------------

class FollowWindow : public FollowFolder {
  protected:
    // Runs what the follower posts until the port shown holds `size` entries.
    void GrowsTo(HistoryFace& face, history::HistoryBehaviour& behaviour, std::size_t size) {
        face.thread.RunUntil([&] { return Shown(behaviour).Entries().Size() >= size; });
        face.RunLoop(behaviour);
        EXPECT_EQ(Shown(behaviour).Entries().Size(), size);
    }
    // The first series of the record shown.
    static const history::History& Shown(const history::HistoryBehaviour& behaviour) {
        return *behaviour.View().SeriesAt(0).history;
    }
    static std::int64_t Latest(const history::HistoryBehaviour& behaviour) {
        const history::Record& record = Shown(behaviour).Entries();
        return record[record.End() - 1].steadyMicroseconds;
    }
};

// The port shown grows with the file, its count in the table and its last
// time in the texts; the view keeps to the newest readings unless the user
// has moved it, and again once it is back at the latest.
TEST_F(FollowWindow, APortShownGrowsAndTheViewKeepsToTheNewestUnlessMoved) {
    const std::string path = Write("night.csv", CsvHeader() + Readings(10));
    HistoryFace face;
    history::HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    face.thread.RunUntil([&] { return !behaviour.Loading(); });
    face.RunLoop(behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(behaviour.View().View().to, Latest(behaviour));

    Append("night.csv", Readings(5, 5000));
    GrowsTo(face, behaviour, 15);
    EXPECT_EQ(behaviour.View().View().to, Latest(behaviour));
    ASSERT_EQ(face.table.rows.size(), 1u);
    EXPECT_EQ(face.table.rows[0].summary.readings, 15u);
    EXPECT_EQ(face.statistics, history::StatisticsText(face.table));
    EXPECT_EQ(face.recordStart, "night.csv, COM3: " + history::StretchTimes(kStart, kStart + 7000));

    behaviour.PlotKeyPress(history::PlotKey::ZoomIn);
    behaviour.PlotKeyPress(history::PlotKey::Earlier);
    ASSERT_TRUE(behaviour.View().Moved());
    const history::TimeRange moved = behaviour.View().View();
    Append("night.csv", Readings(5, 7500));
    GrowsTo(face, behaviour, 20);
    EXPECT_EQ(behaviour.View().View(), moved);

    behaviour.PlotKeyPress(history::PlotKey::BackToSpan);
    Append("night.csv", CsvAt(10000));
    GrowsTo(face, behaviour, 21);
    EXPECT_EQ(behaviour.View().View().to, Latest(behaviour));
    EXPECT_EQ(face.recordStart,
              "night.csv, COM3: " + history::StretchTimes(kStart, kStart + 10000));
}

// Lines the follower skips, and a new port, are said in the note; the
// live record shown, the opened log goes on growing unseen.
TEST_F(FollowWindow, SkipsAndNewPortsAreSaidAndTheLogGrowsUnderTheLiveRecord) {
    const std::string path = Write("night.csv", CsvHeader() + Readings(4));
    HistoryFace face;
    history::HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    face.thread.RunUntil([&] { return !behaviour.Loading(); });
    face.RunLoop(behaviour);
    EXPECT_EQ(face.logNote, "");

    Append("night.csv", "rubbish\n" + CsvAt(2000) + CsvAt(2000, "COM9"));
    GrowsTo(face, behaviour, 5);
    EXPECT_EQ(face.logNote, "1 line skipped: line 6, fewer than the six fields of a csv reading.");
    ASSERT_EQ(face.legend.size(), 2u);
    EXPECT_EQ(face.legend[0].name, "COM3");
    EXPECT_EQ(face.legend[1].name, "COM9");
    ASSERT_EQ(face.table.rows.size(), 2u);
    EXPECT_EQ(face.table.rows[1].summary.readings, 1u);

    behaviour.BackToLiveClick();
    face.RunLoop(behaviour);
    face.log.clear();
    Append("night.csv", CsvAt(2500));
    face.thread.RunUntil([&] { return behaviour.OpenedLog()->ports[0].readings == 6; });
    face.RunLoop(behaviour);
    EXPECT_EQ(face.log, Log{}) << "the live record shown stays as it is";
    EXPECT_EQ(behaviour.Record().Entries().Size(), 0u);
}

// Two days' logs opened as one: the later is followed, its new lines join
// the port's record, and a save of the whole copies each line from its own
// file, the followed ones too.
TEST_F(FollowWindow, OfLogsOpenedAsOneTheLatestIsFollowedAndSavedFromItsOwnFile) {
    const std::string earlier = CsvHeader() + Readings(4);
    const std::string later = CsvHeader() + Readings(4, 2000);
    const std::string first = Write("lab-2026-12-15.csv", earlier);
    const std::string second = Write("lab-2026-12-16.csv", later);
    HistoryFace face;
    history::HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(std::vector<std::string>{second, first});
    face.thread.RunUntil([&] { return !behaviour.Loading(); });
    face.RunLoop(behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    ASSERT_EQ(Shown(behaviour).Entries().Size(), 8u);

    const std::string added = Readings(2, 4000);
    Append("lab-2026-12-16.csv", added);
    GrowsTo(face, behaviour, 10);
    EXPECT_EQ(face.recordStart.rfind("lab-2026-12-15.csv and 1 more, COM3: ", 0), 0u)
        << face.recordStart;

    face.chosen = PathOf("saved.csv");
    behaviour.SaveClick();
    face.RunLoop(behaviour);
    EXPECT_FALSE(behaviour.Saving());
    EXPECT_EQ(face.logNote, "Saved as " + face.chosen + ".");
    std::ifstream saved(face.chosen, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(saved), {}};
    EXPECT_EQ(text, CsvHeader() + Readings(4) + Readings(4, 2000) + added);
}

// As the window goes its threads are stopped: a batch the follow posted
// and a load's progress and end, run after, change nothing, and nothing
// opens any more.
TEST_F(FollowWindow, OnceStoppedWhatTheFollowAndALoadPostedChangesNothing) {
    const std::string path = Write("night.csv", CsvHeader() + Readings(4));
    const std::string other = Write("other.csv", CsvHeader() + Readings(3));
    HistoryFace face;
    history::HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    face.thread.RunUntil([&] { return !behaviour.Loading(); });
    face.RunLoop(behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());

    Append("night.csv", CsvAt(2000));
    face.thread.WaitForPosts(1);
    behaviour.OpenLog(other);
    face.thread.WaitForPosts(3);
    behaviour.Stop();
    EXPECT_FALSE(behaviour.Loading());
    face.thread.RunWaiting();
    face.RunLoop(behaviour);
    EXPECT_EQ(behaviour.OpenedLog()->path, path);
    EXPECT_EQ(Shown(behaviour).Entries().Size(), 4u);
    behaviour.OpenLog(other);
    EXPECT_FALSE(behaviour.Loading());
}

// A save of the port shown, a slice at a time, goes on whole while the file
// gains readings and a new port: the port saved stays where it is.
TEST_F(FollowWindow, ASaveUnderWayGoesOnWhileTheLogGainsAPort) {
    const std::string path = Write("night.csv", CsvHeader() + Readings(10000));
    ASSERT_GT(std::filesystem::file_size(path), 2 * history::LogLinesSave::kSlice);
    HistoryFace face;
    history::HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    face.thread.RunUntil([&] { return !behaviour.Loading(); });
    face.RunLoop(behaviour);
    face.chosen = PathOf("saved.csv");
    behaviour.SaveClick();
    ASSERT_TRUE(behaviour.Saving());

    Append("night.csv", CsvAt(3000000) + CsvAt(0, "COM9"));
    face.thread.RunUntil([&] { return behaviour.OpenedLog()->ports.size() == 2; });
    face.RunLoop(behaviour);
    EXPECT_FALSE(behaviour.Saving());
    EXPECT_EQ(face.logNote, "Saved as " + face.chosen + ".");
    std::ifstream saved(face.chosen);
    std::size_t lines = 0;
    for (std::string line; std::getline(saved, line);) ++lines;
    EXPECT_EQ(lines, 10001u);
}

}  // namespace
