// The remote-command server over real UDP with handlers of the test's own: how datagrams become
// commands, who may send them, the one worker and its order, the timing file, and the stop.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ServerOutput.h"
#include "host/standin/Threads.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Udp.h"
#include "orvel/shell/ConsoleText.h"
#include "orvel/shell/DccCmdManager.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace std::chrono_literals;
using namespace orvel::shell;
using orvel::platform::ScopedSetting;
using orvel::platform::UdpSocket;
namespace setting = orvel::utility::setting;
using Clock = std::chrono::steady_clock;
using orvel::testing::LockedOutput;
using orvel::testing::secondsAsS;
using orvel::testing::threadNames;

// Generous: a bound only matters when something is broken.
constexpr auto kPatience = 20s;

class RemoteCommandServer : public ::testing::Test {
protected:
    void SetUp() override {
        timingDir = orvel::testing::makeTempFolder("timing") / "times";
        settings.emplace_back(setting::kRemoteTimingDir, timingDir.string());
        manager = std::make_unique<DccCmdManager>(false, out);
        for (const char* name : {"StopSync", "SyncCamera", "Mark"}) {
            manager->addCommand(name, {[this, name] { onMainThread(name); }, {}, DccNoArgument});
        }
        manager->addCommand("OpenScene", {{},
                                          [this](const std::string& path) {
                                              onMainThread("OpenScene(" + path + ")");
                                          },
                                          DccOneArgument});
        // Holds the worker (not the main thread) until the test lets it go.
        manager->addCommand("Block", {[this] {
                                          record("Block");
                                          released.wait();
                                      },
                                      {},
                                      DccNoArgument});
    }

    void start() {
        ASSERT_TRUE(manager->start(0));
        ASSERT_NE(manager->port(), 0);
        auto socket = UdpSocket::bind("127.0.0.1", 0);
        ASSERT_TRUE(socket.has_value());
        client = std::move(*socket);
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(client.sendTo({*orvel::platform::parseIpv4("127.0.0.1"), manager->port()},
                                  bytes.data(), bytes.size()));
    }

    // What the handlers do: their record is made by a main-thread job.
    void onMainThread(const std::string& call) {
        {
            std::lock_guard lock(mutex);
            workers.insert(std::this_thread::get_id());
        }
        manager->runOnMainThread([this, call] {
            EXPECT_TRUE(host::GeIsMainThread());
            record(call);
        });
    }
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    // Serves main-thread jobs, as the host loop does, until done() holds.
    void serveUntil(const std::function<bool()>& done, const char* what) {
        const auto deadline = Clock::now() + kPatience;
        while (!done()) {
            ASSERT_LT(Clock::now(), deadline) << "waiting for " << what;
            host::ProcessMainThreadJobs();
            std::this_thread::sleep_for(1ms);
        }
    }
    void serveUntilCalled(const std::string& call) {
        serveUntil(
            [&] {
                std::lock_guard lock(mutex);
                return std::find(calls.begin(), calls.end(), call) != calls.end();
            },
            call.c_str());
    }
    void serveUntilPrinted(const std::string& text, std::size_t times = 1) {
        serveUntil([&] { return output.count(text) >= times; }, text.c_str());
    }

    std::list<ScopedSetting> settings;
    std::filesystem::path timingDir;
    LockedOutput output;
    std::ostream out{&output};
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::thread::id> workers;  // the threads the handlers were called on
    UdpSocket client;
    std::unique_ptr<DccCmdManager> manager;  // last: stopped before the rest goes
};

TEST_F(RemoteCommandServer, DatagramsBecomeCommandsByNameAndFirstColon) {
    const std::string fits = "OpenScene:" + std::string(502, 'p');
    ASSERT_EQ(fits.size(), 512u);
    const struct {
        std::string datagram;
        std::vector<std::string> calls;
    } rows[] = {
        {"StopSync", {"StopSync"}},
        {"StopSync:x", {"StopSync"}},  // the argument is not used
        {"SyncCamera", {"SyncCamera"}},
        {"OpenScene:C:/scenes/shot:1.c4d", {"OpenScene(C:/scenes/shot:1.c4d)"}},
        {"OpenScene", {"OpenScene()"}},
        {"OpenScene:/a/\xff.c4d", {"OpenScene(/a/\xEF\xBF\xBD.c4d)"}},
        {std::string("OpenScene:x\0y", 13), {"OpenScene(x)"}},  // the text ends at a zero
        {"stopsync", {}},
        {"Stop", {}},
        {"StopSync:", {}},  // a bare colon does not split: the name is "StopSync:"
        {"Unknown:StopSync", {}},
        {fits, {"OpenScene(" + std::string(502, 'p') + ")"}},
        {fits + "p", {}},  // 513 bytes: dropped, and the listener goes on
    };
    start();
    orvel::testing::LogCapture log;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.datagram);
        send(row.datagram);
        // Commands run in arrival order: once the mark has run, the row's datagram is done.
        send("Mark");
        serveUntilCalled("Mark");
        auto expected = row.calls;
        expected.push_back("Mark");
        EXPECT_EQ(takeCalls(), expected);
    }
    EXPECT_EQ(log.count("remote command dropped: a datagram of 513 bytes is longer than 512"), 1u);
    manager->stop();

    const std::string printed = output.text();
    const std::string from = "Received packet from 127.0.0.1:" + std::to_string(client.port());
    EXPECT_NE(printed.find(from + "\nData: StopSync:x\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Socket created.\nBind done\n"), std::string::npos);
    EXPECT_NE(printed.find("stop socket : 0 \n"), std::string::npos);
}

TEST_F(RemoteCommandServer, OnlySendersOnThisMachineAreHeard) {
    const struct {
        const char* address;
        bool accepted;
    } rows[] = {
        {"127.0.0.1", true},        {"127.0.0.2", true},     {"127.255.255.255", true},
        {"126.255.255.255", false}, {"128.0.0.0", false},    {"0.0.0.0", false},
        {"10.1.2.3", false},        {"192.168.0.10", false}, {"255.255.255.255", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsAcceptedRemoteSender(*orvel::platform::parseIpv4(row.address)), row.accepted)
            << row.address;
    }

    // Another loopback address than the bound one sends as well as any.
    start();
    auto other = UdpSocket::bind("127.0.0.2", 0);
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(
        other->sendTo({*orvel::platform::parseIpv4("127.0.0.1"), manager->port()}, "StopSync", 8));
    serveUntilCalled("StopSync");
}

TEST_F(RemoteCommandServer, BindAddressOutsideLoopbackIsRefusedAtStart) {
    for (const char* address : {"0.0.0.0", "192.168.1.20", "localhost", ""}) {
        SCOPED_TRACE(address);
        DccCmdManager refused(false, out);
        ScopedSetting bind(setting::kRemoteBindAddress, address);
        orvel::testing::LogCapture log;
        EXPECT_FALSE(refused.start(0));
        EXPECT_EQ(refused.port(), 0);
        EXPECT_EQ(log.count("remote commands are off: bind address \"" + std::string(address) +
                            "\" is not a loopback address"),
                  1u);
        EXPECT_EQ(threadNames().count("orvel-udp"), 0u);
    }
    ScopedSetting bind(setting::kRemoteBindAddress, "127.0.0.3");
    DccCmdManager loopback(false, out);
    EXPECT_TRUE(loopback.start(0));
    // The table is complete once the listener runs.
    EXPECT_FALSE(loopback.addCommand("Late", {[] {}, {}, DccNoArgument}));
    EXPECT_FALSE(manager->addCommand("Mark", {[] {}, {}, DccNoArgument}));  // exists
}

TEST_F(RemoteCommandServer, BurstRunsInOrderOnOneWorker) {
    start();
    send("Block");
    for (int i = 0; i < 30; ++i)
        send("OpenScene:" + std::to_string(i));
    // All queued while the worker is held (the listener queues one datagram before it takes the
    // next): the same worker runs them all.
    send("Nothing");
    serveUntilPrinted("Data: Nothing\n");
    release.set_value();
    serveUntilCalled("OpenScene(29)");
    std::vector<std::string> expected{"Block"};
    for (int i = 0; i < 30; ++i)
        expected.push_back("OpenScene(" + std::to_string(i) + ")");
    EXPECT_EQ(takeCalls(), expected);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(workers.size(), 1u);
        EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
    }

    // Datagrams sent one at a time, each perhaps finding the worker ending: none is left behind.
    for (int i = 0; i < 30; ++i) {
        send("OpenScene:" + std::to_string(i));
        if (i % 3 == 0)
            std::this_thread::sleep_for(1ms);
    }
    serveUntilCalled("OpenScene(29)");
    EXPECT_EQ(takeCalls(), std::vector<std::string>(expected.begin() + 1, expected.end()));
}

// A local flood while the main thread is held: at most DccMaxWaitingCommands wait, the rest is
// dropped with one warning for the run, the listener goes on reading, and once the main thread
// is free what waited runs and later commands run as ever.
TEST_F(RemoteCommandServer, FloodWhileTheMainThreadIsHeldKeepsTheQueueBounded) {
    start();
    orvel::testing::LogCapture log;
    constexpr int kFlood = 10000;
    for (int i = 0; i < kFlood; ++i) {
        std::string datagram = "OpenScene:" + std::to_string(i) + ":";
        datagram.resize(DccMaxDatagram, 'p');
        send(datagram);
    }
    // The listener still answers while the queue is full. The kernel may drop datagrams of a
    // flood itself: the probe is sent until one arrives.
    std::size_t probes = 0;
    const auto deadline = Clock::now() + kPatience;
    while (output.count("Data: Nothing\n") == 0) {
        ASSERT_LT(Clock::now(), deadline) << "the listener no longer reads";
        send("Nothing");
        ++probes;
        std::this_thread::sleep_for(10ms);
    }
    const std::size_t received = output.count("Data: OpenScene:");
    ASSERT_GT(received, DccMaxWaitingCommands + 1) << "too few datagrams arrived to fill it";

    // The main thread is free again: the command the worker holds and those waiting run, then a
    // later one, and nothing more (commands run in order: once the mark has run, all before it
    // have).
    const std::size_t queued = DccMaxWaitingCommands + 1;  // with the one the worker took
    serveUntil(
        [&] {
            std::lock_guard lock(mutex);
            return calls.size() >= queued;
        },
        "the waiting commands");
    send("Mark");
    serveUntilCalled("Mark");
    const auto ran = takeCalls();
    ASSERT_EQ(ran.size(), DccMaxWaitingCommands + 2);
    EXPECT_EQ(ran.front().rfind("OpenScene(0:", 0), 0u);
    EXPECT_EQ(ran.back(), "Mark");
    // One line a run of drops, not one a datagram. The worker may take its first command only
    // after the queue filled, which ends a first run; late probes may be in the count.
    std::size_t dropped = 0, warnings = 0;
    for (const auto& line : log.lines()) {
        const std::string head = "remote commands dropped: ";
        if (line.rfind(head, 0) != 0)
            continue;
        ++warnings;
        const std::size_t count = std::stoul(line.substr(head.size()));
        EXPECT_EQ(line, head + std::to_string(count) + " datagrams found 64 commands waiting");
        dropped += count;
    }
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, 2 + probes);
    EXPECT_GE(dropped, received - queued);
    EXPECT_LE(dropped, received - queued + probes);

    // The module's end does not wait for a full queue behind a held main thread.
    for (std::size_t i = 0; i < 2 * DccMaxWaitingCommands; ++i)
        send("SyncCamera");
    const auto refilled = Clock::now() + kPatience;
    while (output.count("Data: SyncCamera\n") <= DccMaxWaitingCommands + 1) {
        ASSERT_LT(Clock::now(), refilled) << "waiting for a full queue again";
        std::this_thread::sleep_for(1ms);
    }
    const auto stopStarted = Clock::now();
    manager->stop();
    EXPECT_LT(Clock::now() - stopStarted, kPatience / 2);
    EXPECT_EQ(threadNames().count("orvel-cmd"), 0u);
}

// Whatever a sender puts in a datagram is printed with its control characters escaped, so it
// cannot drive the host's console.
TEST_F(RemoteCommandServer, ControlCharactersOfADatagramArePrintedEscaped) {
    start();
    send("\x1b[2J\x1b]0;title\x07\nStopSync\xc2\x9b\xc3\xa9");
    send("Mark");
    serveUntilCalled("Mark");
    manager->stop();
    const std::string printed = output.text();
    EXPECT_NE(printed.find("Data: \\x1b[2J\\x1b]0;title\\x07\\x0aStopSync\\u009b\xc3\xa9\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find_first_of("\x1b\x07"), std::string::npos);

    EXPECT_EQ(EscapeControlCharacters("tab\there\x7f \xff end"),
              "tab\\x09here\\x7f \xef\xbf\xbd end");
    EXPECT_EQ(EscapeControlCharacters("plain /a/\xc3\xa9.c4d"), "plain /a/\xc3\xa9.c4d");
}

TEST_F(RemoteCommandServer, ZeroFirstByteStopsTheWorkerAndLaterTextsWaitForTheNextDatagram) {
    start();
    send("Block");
    send(std::string("\0", 1));
    send("StopSync");
    send("Nothing");
    serveUntilPrinted("Data: Nothing\n");  // "StopSync" is queued by now
    release.set_value();
    serveUntilPrinted("stop process\n");
    host::ProcessMainThreadJobs();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"Block"});

    send("Mark");  // starts a new worker, which takes the waiting text first
    serveUntilCalled("Mark");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"StopSync", "Mark"}));
}

TEST_F(RemoteCommandServer, EmptyDatagramEndsTheListenerAfterQueuedCommandsRun) {
    start();
    const std::uint16_t port = manager->port();
    send("Block");
    send("StopSync");
    send("SyncCamera");
    send("");
    serveUntilPrinted("socket exit: \n");
    release.set_value();
    serveUntilCalled("SyncCamera");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"Block", "StopSync", "SyncCamera"}));
    // The listener has closed its socket: the port is free again.
    std::optional<UdpSocket> probe;
    serveUntil(
        [&] {
            probe = UdpSocket::bind("127.0.0.1", port);
            return probe.has_value();
        },
        "the port to be free");
}

TEST_F(RemoteCommandServer, EveryTimedCommandAppendsToOneLine) {
    start();
    for (const char* command : {"StopSync", "OpenScene:/a.c4d", "SyncCamera", "Nothing"})
        send(command);
    send("Mark");
    serveUntilCalled("Mark");
    manager->stop();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(timingDir))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // "%Y%m%d-%H%M%S.csv": digits wherever the pattern has them.
    std::string name = files[0].filename().string();
    for (char& c : name)
        c = std::isdigit(static_cast<unsigned char>(c)) ? '0' : c;
    EXPECT_EQ(name, "00000000-000000.csv");
    // An unknown name is not timed; the others in order, on one line.
    const std::string records = orvel::testing::readFile(files[0]);
    EXPECT_EQ(secondsAsS(records),
              "StopSyncTime:, S, OpenSceneTime:, S, SyncCameraTime:, S, MarkTime:, S, ")
        << records;
    EXPECT_NE(secondsAsS(output.text()).find("\nOpenSceneTime:S\n"), std::string::npos);
}

TEST_F(RemoteCommandServer, TimingFolderThatCannotBeMadeOrIsUnknown) {
    {
        // A file where the folder should be.
        orvel::testing::writeFile(timingDir, "not a folder");
        start();
        send("StopSync");
        serveUntilCalled("StopSync");
        manager->stop();
        const std::string printed = output.text();
        EXPECT_NE(printed.find("Create Directory Failed.\n"), std::string::npos);
        EXPECT_NE(printed.find("Failed to open the file!\n"), std::string::npos);
    }
    // No setting and no per-user folder: nothing is written, and one line says so.
    ScopedSetting none(setting::kRemoteTimingDir, "");
    const std::string home = std::getenv("HOME"), data = std::getenv("XDG_DATA_HOME");
    ::setenv("HOME", "relative", 1);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    {
        LockedOutput quiet;
        std::ostream quietOut(&quiet);
        orvel::testing::LogCapture log;
        DccCmdManager server(false, quietOut);
        server.addCommand("StopSync", {[] {}, {}, DccNoArgument});
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(client.sendTo({*orvel::platform::parseIpv4("127.0.0.1"), server.port()},
                                  "StopSync", 8));
        serveUntil([&] { return quiet.text().find("StopSyncTime:") != std::string::npos; },
                   "the time");
        server.stop();
        EXPECT_EQ(log.count("remote commands are timed on the output only: no folder for timing "
                            "files"),
                  1u);
        EXPECT_EQ(quiet.text().find("Failed to open the file!"), std::string::npos);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST_F(RemoteCommandServer, StopEndsAWaitingListener) {
    start();
    const std::uint16_t port = manager->port();
    EXPECT_EQ(threadNames().count("orvel-udp"), 1u);
    manager->stop();  // the test's own time-out bounds it
    EXPECT_EQ(threadNames().count("orvel-udp"), 0u);
    EXPECT_NE(output.text().find("stop socket : 0 \n"), std::string::npos);
    EXPECT_TRUE(UdpSocket::bind("127.0.0.1", port).has_value());
    manager->stop();  // a second stop finds nothing to do
}

TEST_F(RemoteCommandServer, StopEndsAWorkerWaitingForAMainThreadThatServesNoJobs) {
    start();
    send("StopSync");
    // This thread serves no jobs now: the worker waits for its job (or is about to queue it).
    const auto deadline = Clock::now() + kPatience;
    while (output.text().find("Data: StopSync\n") == std::string::npos ||
           threadNames().count("orvel-cmd") == 0) {
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(threadNames().count("orvel-udp"), 1u);
    manager->stop();  // the test's own time-out bounds it
    const auto names = threadNames();
    EXPECT_EQ(names.count("orvel-udp"), 0u);
    EXPECT_EQ(names.count("orvel-cmd"), 0u);
    EXPECT_EQ(host::ProcessMainThreadJobs(), 0);  // the job was cancelled, or never queued
    EXPECT_TRUE(takeCalls().empty());

    // Nothing is queued once stopped.
    bool ran = false, result = true;
    std::thread late([&] { result = manager->runOnMainThread([&] { ran = true; }); });
    late.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
    EXPECT_FALSE(ran);
}

}  // namespace
