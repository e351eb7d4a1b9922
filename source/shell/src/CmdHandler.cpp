// The command worker's side of the remote-command server: the queue it drains, the commands it
// runs and the times it reports.
#include <spdlog/spdlog.h>

#include <fstream>
#include <locale>
#include <sstream>

#include "orvel/platform/Utf.h"
#include "orvel/shell/ConsoleText.h"
#include "orvel/shell/DccCmdManager.h"

namespace orvel::shell {

DccCmdQueue::Pushed DccCmdQueue::push(std::string text) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return Pushed::Stopping;
    if (texts_.size() >= DccMaxWaitingCommands)
        return Pushed::Full;
    texts_.push_back(std::move(text));
    if (workerRunning_)
        return Pushed::Queued;
    workerRunning_ = true;
    return Pushed::StartWorker;
}

std::string DccCmdQueue::pop() {
    std::lock_guard lock(mutex_);
    std::string text;
    if (!stopping_ && !texts_.empty()) {
        text = std::move(texts_.front());
        texts_.pop_front();
    }
    if (text.empty())
        workerRunning_ = false;
    return text;
}

bool DccCmdQueue::runOnMainThread(std::function<void()> fn) {
    if (host::GeIsMainThread()) {
        fn();
        return true;
    }
    std::shared_ptr<host::MainThreadJob> job;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        job = host::ExecuteOnMainThread(std::move(fn));
        pendingJob_ = job;
    }
    const bool ran = job->Wait();
    std::lock_guard lock(mutex_);
    if (pendingJob_ == job)
        pendingJob_.reset();
    return ran;
}

std::shared_ptr<host::MainThreadJob> DccCmdQueue::beginStop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    return pendingJob_;
}

CmdHandler::CmdHandler(const DccCommands& commands, std::filesystem::path timingFile,
                       bool skipTiming, std::ostream& out, std::mutex& outMutex)
    : commands_(commands),
      timingFile_(std::move(timingFile)),
      skipTiming_(skipTiming),
      out_(out),
      outMutex_(outMutex) {}

void CmdHandler::print(const std::string& text) {
    std::lock_guard lock(outMutex_);
    out_ << text;
}

void CmdHandler::ProcessQueue(DccCmdQueue& queue) {
    for (std::string text = queue.pop(); !text.empty(); text = queue.pop())
        ProcessCmd(text);
    print("stop process\n");
}

void CmdHandler::ProcessCmd(const std::string& text) {
    // A colon with nothing after it does not split: the whole text is the name.
    const auto colon = text.find(':');
    const bool split = colon != std::string::npos && colon + 1 < text.size();
    const std::string name = split ? text.substr(0, colon) : text;
    const auto found = commands_.find(name);
    if (found == commands_.end())
        return;
    const DccFuncWrapper& command = found->second;
    std::function<void()> call;
    if (command.kind == DccOneArgument && command.oneArgument) {
        // Taken as UTF-8; ill-formed bytes become U+FFFD on the way through the one pair.
        const std::string argument =
            split ? platform::utf16ToUtf8(platform::utf8ToUtf16(text.substr(colon + 1))) : "";
        call = [&command, argument] { command.oneArgument(argument); };
    } else if (command.kind == DccNoArgument && command.noArgument) {
        call = command.noArgument;
    } else {
        return;
    }
    if (!skipTiming_)
        start_ = std::chrono::steady_clock::now();
    try {
        call();
    } catch (const std::exception& error) {
        // The worker serves every later command: a handler's failure must not end it.
        spdlog::error("remote command {} failed: {}", name, error.what());
    }
    if (!skipTiming_)
        ReportCommandTime(name);
}

void CmdHandler::ReportCommandTime(const std::string& name) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    std::ostringstream seconds;
    seconds.imbue(std::locale::classic());
    seconds << elapsed.count();  // the stream's default: six significant digits
    const std::string shownName = EscapeControlCharacters(name);
    print(shownName + "Time:" + seconds.str() + "\n");
    if (timingFile_.empty())
        return;
    std::ofstream file(timingFile_, std::ios::app | std::ios::binary);
    if (!file) {
        print("Failed to open the file!\n");
        return;
    }
    // No line end: the records of one listener run form one line.
    file << shownName << "Time:"
         << ", " << seconds.str() << ", ";
}

}  // namespace orvel::shell
