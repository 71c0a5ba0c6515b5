// --output: the csv header only into a new or empty file, a new file when
// the name's date changes (the run's wall clock set by the test), whole
// lines only when the file cannot take a line, and the messages for a file
// that cannot be opened or written.
#include "output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TempDir {
  public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("ykt-output-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

std::string Times(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

const cli::LocalTime kDay1{2026, 3, 7, 9, 5, 4, 12, 60};
const cli::LocalTime kDay2{2026, 3, 8, 0, 0, 1, 0, 60};
constexpr const char* kHeader = "h\n";

TEST(ReaderOutputFile, TheHeaderOnlyIntoANewOrEmptyFile) {
    TempDir dir;
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no file
        std::string after;
    } cases[] = {
        {"new", std::nullopt, "h\nline\n"},
        {"empty", "", "h\nline\n"},
        {"yesterday's log", "h\nold\n", "h\nold\nline\n"},
        {"someone else's lines", "x\n", "x\nline\n"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.Path() / c.name;
        if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
        cli::FileOutput output(path.string(), kHeader);
        ASSERT_TRUE(output.Open(kDay1)) << output.LastError();
        EXPECT_EQ(output.Write(kDay1, "line\n"), cli::WriteResult::Written);
        EXPECT_EQ(Contents(path), c.after) << c.name;
    }
}

TEST(ReaderOutputFile, ANewFileWhenTheDateInItsNameChanges) {
    TempDir dir;
    cli::FileOutput output((dir.Path() / "r-%Y-%m-%d.csv").string(), kHeader);
    ASSERT_TRUE(output.Open(kDay1));
    EXPECT_EQ(output.Write(kDay1, "1\n"), cli::WriteResult::Written);
    EXPECT_EQ(output.Write(kDay1, "2\n"), cli::WriteResult::Written);
    EXPECT_EQ(output.Write(kDay2, "3\n"), cli::WriteResult::Written);
    EXPECT_EQ(Contents(dir.Path() / "r-2026-03-07.csv"), "h\n1\n2\n");
    EXPECT_EQ(Contents(dir.Path() / "r-2026-03-08.csv"), "h\n3\n");
}

// What a follower of the file (the History window) reads while the reader
// writes it: each line there at once, the file open for reading beside the
// reader; on Windows as the window opens it, sharing reading, writing and
// deleting.
TEST(ReaderOutputFile, AFollowerReadsEachLineAsItIsWritten) {
    TempDir dir;
    const fs::path path = dir.Path() / "r.csv";
    cli::FileOutput output(path.string(), kHeader);
    ASSERT_TRUE(output.Open(kDay1));
    EXPECT_EQ(output.Write(kDay1, "1\n"), cli::WriteResult::Written);
#ifdef _WIN32
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    const auto readAll = [file] {
        std::string text(64, '\0');
        DWORD got = 0;
        OVERLAPPED from{};
        if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, &from)) got = 0;
        text.resize(got);
        return text;
    };
#else
    std::ifstream follower(path, std::ios::binary);
    ASSERT_TRUE(follower.is_open());
    const auto readAll = [&follower] {
        follower.clear();
        follower.seekg(0);
        std::ostringstream text;
        text << follower.rdbuf();
        return text.str();
    };
#endif
    EXPECT_EQ(readAll(), "h\n1\n");
    EXPECT_EQ(output.Write(kDay1, "2\n"), cli::WriteResult::Written);
    EXPECT_EQ(readAll(), "h\n1\n2\n");
#ifdef _WIN32
    CloseHandle(file);
#endif
}

TEST(ReaderOutputFile, AReopenFollowsAFileMovedAway) {
#ifdef _WIN32
    // Windows moves no file that is open, and logrotate's SIGHUP is POSIX's.
    GTEST_SKIP() << "rotation by moving an open file is POSIX's";
#endif
    TempDir dir;
    const fs::path path = dir.Path() / "r.csv";
    cli::FileOutput output(path.string(), kHeader);
    ASSERT_TRUE(output.Open(kDay1));
    EXPECT_EQ(output.Write(kDay1, "1\n"), cli::WriteResult::Written);
    fs::rename(path, dir.Path() / "r.csv.1");
    EXPECT_EQ(output.Write(kDay1, "2\n"), cli::WriteResult::Written);  // still the old file
    output.RequestReopen();
    EXPECT_EQ(output.Write(kDay1, "3\n"), cli::WriteResult::Written);
    EXPECT_EQ(Contents(dir.Path() / "r.csv.1"), "h\n1\n2\n");
    EXPECT_EQ(Contents(path), "h\n3\n");
}

TEST(ReaderOutputFile, AFileThatCannotBeOpened) {
    TempDir dir;
    const std::string folder = (dir.Path() / "").string();
    const struct {
        std::string pattern;
        std::string error;
    } cases[] = {
        {(dir.Path() / "missing" / "r.csv").string(),
         "cannot open " + (dir.Path() / "missing" / "r.csv").string() +
             ": No such file or directory"},
#ifdef _WIN32
        // What Windows says of a folder.
        {dir.Path().string(), "cannot open " + dir.Path().string() + ": Permission denied"},
#else
        {dir.Path().string(), "cannot open " + dir.Path().string() + ": Is a directory"},
        // Forty dates of 24 bytes: a name the system refuses, in its words.
        {folder + Times(40, "%c"),
         "cannot open " + folder + Times(40, "Sat Mar  7 09:05:04 2026") + ": File name too long"},
#endif
        // 1100 years of 4 bytes.
        {folder + Times(1100, "%Y"),
         "cannot open the output file: its name pattern gives a name longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        cli::FileOutput output(c.pattern, kHeader);
        EXPECT_FALSE(output.Open(kDay1));
        EXPECT_EQ(output.LastError(), c.error);
        EXPECT_EQ(output.Write(kDay1, "line\n"), cli::WriteResult::Failed);
        EXPECT_EQ(output.LastError(), c.error);
    }
}

#ifndef _WIN32
// A file that can take only part of a line (here a size limit; a full disk
// alike): the part is taken back, the lines before stay whole.
TEST(ReaderOutputFile, ALineThatDoesNotFitIsTakenBack) {
    TempDir dir;
    const fs::path path = dir.Path() / "r.csv";
    const std::string line(39, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        cli::FileOutput output(path.string(), kHeader);
        if (!output.Open(kDay1)) _exit(10);
        if (output.Write(kDay1, line + "\n") != cli::WriteResult::Written) _exit(11);
        if (output.Write(kDay1, line + "\n") != cli::WriteResult::Written) _exit(12);
        if (output.Write(kDay1, line + "\n") != cli::WriteResult::Failed) _exit(13);
        if (output.LastError() != "cannot write to " + path.string() + ": File too large")
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(path), kHeader + line + "\n" + line + "\n");
}
#endif

}  // namespace
