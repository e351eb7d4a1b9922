// The remote-command server: short text commands arrive as UDP datagrams from programs on this
// machine, a listener thread ("orvel-udp") queues them and one command worker ("orvel-cmd") runs
// them one after another, each handler waiting for its action on the host's main thread. Each
// command's run time goes to the output and to a timing file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/Threads.h"
#include "orvel/platform/Udp.h"

namespace orvel::shell {

inline constexpr std::int32_t DccNoArgument = 0;
inline constexpr std::int32_t DccOneArgument = 1;

// Longer datagrams are dropped.
inline constexpr std::size_t DccMaxDatagram = 512;
// Commands waiting for the worker, at most. Each may run a whole sync: a local flood while the
// main thread is busy must neither grow without end nor leave hours of syncs behind it.
inline constexpr std::size_t DccMaxWaitingCommands = 64;

// A command entry: the handler its kind calls.
struct DccFuncWrapper {
    std::function<void()> noArgument;                     // kind DccNoArgument
    std::function<void(const std::string&)> oneArgument;  // kind DccOneArgument; UTF-8
    std::int32_t kind = DccNoArgument;
};

// By name, compared bytewise.
using DccCommands = std::map<std::string, DccFuncWrapper>;

// The received texts and what coordinates the worker with the listener and the module end, all
// under one mutex: whether a worker runs, whether the server is stopping and the main-thread job
// the worker waits for.
class DccCmdQueue {
public:
    enum class Pushed {
        Queued,       // a worker is marked running and will take it
        StartWorker,  // no worker was marked running: the mark is now set, the caller starts one
        Full,         // DccMaxWaitingCommands wait already: the text is dropped
        Stopping,     // the server is stopping: nothing is appended
    };
    Pushed push(std::string text);
    // The front text, removed; the empty text when the queue is empty or the server is stopping.
    // Returning the empty text clears the worker mark under the same lock, so a text pushed at
    // that moment finds no worker marked and starts a new one.
    std::string pop();

    // Runs fn on the host's main thread and waits for it (at once when already there). False
    // when the server is stopping (nothing is queued) or the job was cancelled before it ran.
    bool runOnMainThread(std::function<void()> fn);

    // Sets the stopping mark; returns the main-thread job the worker waits for, if any.
    std::shared_ptr<host::MainThreadJob> beginStop();

private:
    std::mutex mutex_;
    std::deque<std::string> texts_;
    bool workerRunning_ = false;
    bool stopping_ = false;
    std::shared_ptr<host::MainThreadJob> pendingJob_;
};

// The worker's side: runs commands and reports their times.
class CmdHandler {
public:
    // timingFile empty: times are printed only.
    CmdHandler(const DccCommands& commands, std::filesystem::path timingFile, bool skipTiming,
               std::ostream& out, std::mutex& outMutex);

    // Runs the queued texts until the queue gives the empty text.
    void ProcessQueue(DccCmdQueue& queue);
    // Splits the text into name and argument at the first colon followed by something, and runs
    // the name's handler; an unknown name does nothing.
    void ProcessCmd(const std::string& text);
    // Prints the time since the command started and appends it to the timing file.
    void ReportCommandTime(const std::string& name);

private:
    void print(const std::string& text);

    const DccCommands& commands_;
    std::filesystem::path timingFile_;
    bool skipTiming_;
    std::ostream& out_;
    std::mutex& outMutex_;
    std::chrono::steady_clock::time_point start_;
};

// True for a sender the server takes commands from: one on this machine (127.0.0.0/8). Nothing
// authenticates the commands, so no other may send them.
bool IsAcceptedRemoteSender(std::uint32_t address);

class DccCmdManager {
public:
    // The output receives the server's printed lines (the process's standard output in the
    // plug-in). With skipTiming no command is timed.
    explicit DccCmdManager(bool skipTiming, std::ostream& out = std::cout);
    // Stops the server.
    ~DccCmdManager();
    DccCmdManager(const DccCmdManager&) = delete;
    DccCmdManager& operator=(const DccCmdManager&) = delete;

    // False, changing nothing, when the name exists or the server has started.
    bool addCommand(const std::string& name, DccFuncWrapper wrapper);

    // Starts the listener on ORVEL_REMOTE_BIND_ADDRESS and the port (0 binds an ephemeral one)
    // and returns once it is bound: true then. A bind address outside 127.0.0.0/8 is refused with
    // a log line; with that or a failed bind no server runs and the result is false.
    bool start(std::uint16_t port);
    // The bound port; 0 before a successful start.
    std::uint16_t port() const { return port_; }

    // For the handlers: see DccCmdQueue::runOnMainThread.
    bool runOnMainThread(std::function<void()> fn) { return queue_.runOnMainThread(std::move(fn)); }

    // Sets the stopping mark, wakes and joins the listener, cancels the main-thread job the
    // worker waits for and joins the worker. No worker starts and no job is queued afterwards.
    void stop();

    // The listener thread's body: the timing file, the socket, then one datagram after another.
    void listen(std::uint16_t port, std::promise<std::uint16_t> bound);

private:
    void print(const std::string& text);
    void startWorker();
    std::optional<std::filesystem::path> prepareTimingFile();

    DccCommands commands_;
    bool skipTiming_;
    std::ostream& out_;
    std::mutex outMutex_;
    std::string bindAddress_;
    std::uint16_t port_ = 0;
    bool started_ = false;
    DccCmdQueue queue_;
    std::optional<platform::UdpSocket> socket_;  // owned by the listener once it runs
    std::filesystem::path timingFile_;           // set by the listener before its first datagram
    std::thread listener_;
    std::thread worker_;  // started and replaced by the listener only
};

}  // namespace orvel::shell
