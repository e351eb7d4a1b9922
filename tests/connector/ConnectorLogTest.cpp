// The connector log: its file, line form, one-time set-up and periodic flushing.
#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConnectorLog.h"
#include "files/FileUtils.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/testing/ThreadNames.h"

using namespace orvel::connector;
using orvel::testing::makeTempFolder;
using orvel::testing::readFile;
using orvel::testing::runProgram;

namespace fs = std::filesystem;

namespace {

fs::path logFile() {
    // When no path is available, an empty path is returned, so the comparisons fail instead of
    // value() throwing bad_optional_access.
    const auto path = connectorLogFilePath();
    return path.value_or(fs::path());
}

// True when text starts with shape, where '9' in the shape stands for any digit.
bool startsWithShape(std::string_view text, std::string_view shape) {
    // Text shorter than the shape can never match.
    if (text.size() < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // At a '9' position only a digit is required; every other position must match exactly. For
        // example, "[99]" matches "[07]" but not "[7a]".
        if (shape[i] == '9' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

}  // namespace

TEST(ConnectorLog, FileLivesUnderLocalApplicationData) {
    // Assumes XDG_DATA_HOME is set for the test process. The log uses "orvel_quarn", a different
    // folder from the client identifier's "orvel_launcher".
    EXPECT_EQ(logFile(), fs::path(std::getenv("XDG_DATA_HOME")) /
                             "orvel_quarn/Saved/Logs/dcc_orvelplugin.log");
}

TEST(ConnectorLog, LinesCarryThePatternAndEndWithCrLf) {
    initConnectorLog();
    SPDLOG_INFO("pattern check {}", 42);
    // __LINE__ - 1 is the line of the SPDLOG_INFO call, which the entry's source location must
    // name.
    const int line = __LINE__ - 1;
    // Debug is below the logger's level, so 304 checks that this text never reaches the file.
    SPDLOG_DEBUG("below the level");
    // The explicit flush puts the entry in the file before it is read, without waiting for the
    // periodic flusher.
    spdlog::default_logger()->flush();

    const std::string content = readFile(logFile());
    const std::string message = "> pattern check 42\r\n";
    const auto end = content.find(message);
    ASSERT_NE(end, std::string::npos) << content;
    const auto start = content.rfind('\n', end) + 1;  // npos + 1 is the file's start
    const std::string_view entry(content.data() + start, end + message.size() - start);
    // [yy-mm-dd hh:mm:ss.mmm] [level] [process] [thread] <file:line#function> text CR LF
    const std::string head = "[99-99-99 99:99:99.999] [I] [" + std::to_string(::getpid()) + "] [";
    ASSERT_TRUE(startsWithShape(entry, head)) << entry;
    // The thread field's content is not checked, only that it is non-empty (301) and closed by
    // ']'.
    const auto threadEnd = entry.find(']', head.size());
    ASSERT_NE(threadEnd, std::string_view::npos);
    EXPECT_GT(threadEnd, head.size());
    EXPECT_EQ(entry.substr(threadEnd),
              "] <ConnectorLogTest.cpp:" + std::to_string(line) + "#TestBody" + message);
    EXPECT_EQ(content.find("below the level"), std::string::npos);
}

TEST(ConnectorLog, SetUpOnceEvenWhenFirstCallsRace) {
    std::vector<std::thread> threads;
    // Eight threads make the first call together. Afterwards one more call must leave the same
    // default logger in place, with exactly one rotating file sink on logFile().
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(initConnectorLog);
    for (auto& t : threads)
        t.join();
    const auto logger = spdlog::default_logger();
    initConnectorLog();
    EXPECT_EQ(spdlog::default_logger(), logger);
    EXPECT_EQ(logger->name(), "Orvelplugin");
    // The logger is also registered in spdlog's registry under its name, so spdlog::get finds the
    // same object.
    EXPECT_EQ(spdlog::get("Orvelplugin"), logger);
    ASSERT_EQ(logger->sinks().size(), 1u);
    const auto sink =
        std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(logger->sinks()[0]);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(fs::path(sink->filename()), logFile());
}

// Nothing flushes here: the line must reach the file through the periodic flusher.
TEST(ConnectorLog, PeriodicFlushWritesLinesOut) {
    initConnectorLog();
    SPDLOG_INFO("flushed by the timer");
    std::string content;
    // Polls up to 100 times, 100 ms apart, which gives the flusher about ten seconds to write the
    // line.
    for (int i = 0; i < 100 && content.find("flushed by the timer") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        content = readFile(logFile());
    }
    EXPECT_NE(content.find("flushed by the timer"), std::string::npos);
}

// The module's end: the flusher thread ends, what was logged is in the file, and the logging
// library keeps nothing of ours; a later set-up starts over.
TEST(ConnectorLog, CloseEndsTheFlusherAndGivesTheDefaultLoggerBack) {
    using orvel::testing::threadNames;
    // Closing first makes the test start from spdlog's own default logger, whatever earlier tests
    // set up.
    closeConnectorLog();
    const auto before = spdlog::default_logger();
    ASSERT_NE(before->name(), "Orvelplugin");
    initConnectorLog();
    // threadNames counts threads by name, and exactly one flusher named "orvel-log" must be
    // running.
    EXPECT_EQ(threadNames().count("orvel-log"), 1u);
    SPDLOG_INFO("written before the close");
    closeConnectorLog();
    closeConnectorLog();  // a second close changes nothing
    EXPECT_EQ(threadNames().count("orvel-log"), 0u);
    // After the close, the default logger is the very object that was in place before the set-up.
    EXPECT_EQ(spdlog::default_logger(), before);
    EXPECT_EQ(spdlog::get("Orvelplugin"), nullptr);
    // The text was logged without a flush, so closing must write out what was buffered.
    EXPECT_NE(readFile(logFile()).find("written before the close"), std::string::npos);

    // A set-up after a close must build a new logger and start a new flusher thread.
    initConnectorLog();
    EXPECT_EQ(spdlog::default_logger()->name(), "Orvelplugin");
    EXPECT_EQ(threadNames().count("orvel-log"), 1u);
    SPDLOG_INFO("written after the second set-up");
    closeConnectorLog();
    EXPECT_NE(readFile(logFile()).find("written after the second set-up"), std::string::npos);
}

TEST(ConnectorLog, UnusableFolderLeavesALoggerWithoutFile) {
    const auto root = makeTempFolder("log");
    // A regular file where the data folder belongs means the log folder cannot be created.
    orvel::testing::writeFile(root / "data", "a file where the folder belongs");
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"XDG_DATA_HOME=" + (root / "data").string()},
          std::vector<std::string>{}}) {
        const auto run = runProgram({ORVEL_CONNECTOR_PROBE, "log", "nowhere"}, environment, root);
        EXPECT_EQ(run.exitCode, 0);
        // The probe prints the default logger's name, so a logger named "Orvelplugin" exists even
        // without a file, and logging to it does not stop the child.
        EXPECT_EQ(run.output, "Orvelplugin");
    }
    // The file standing in the folder's place is not touched.
    EXPECT_EQ(readFile(root / "data"), "a file where the folder belongs");
}

// The data folder's bytes from the environment stay as they are: the log goes where they say,
// not into a sibling folder named with a replacement character.
TEST(ConnectorLog, NonUtf8DataFolderIsUsedAsItsBytesSay) {
    const auto root = makeTempFolder("log");
    // The literal is split so that "ta" is not read as more hex digits of the escape before it.
    const fs::path data = root /
                          "d\xff\xfe"
                          "ta";
    const auto run = runProgram({ORVEL_CONNECTOR_PROBE, "log", "raw bytes"},
                                std::vector<std::string>{"XDG_DATA_HOME=" + data.string()}, root);
    EXPECT_EQ(run.exitCode, 0);
    const std::string content = readFile(data / "orvel_quarn/Saved/Logs/dcc_orvelplugin.log");
    EXPECT_NE(content.find("raw bytes"), std::string::npos) << content;
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(root))
        children.push_back(entry.path().filename());
    // Only the raw-byte folder appears under root, so no converted sibling folder was created for
    // the log.
    EXPECT_EQ(children, std::vector<fs::path>{data.filename()});
}
