// The remote-command server's listener, its start and its stop.
#include "orvel/shell/DccCmdManager.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cstring>
#include <ctime>
#include <system_error>

#include "orvel/shell/ConsoleText.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::shell {
namespace {

// "%Y%m%d-%H%M%S.csv" of the local time now.
std::string timingFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[128] = {};
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S.csv", &local);
    return name;
}

// One warning for a run of datagrams that found the queue full; resets the count.
void reportDropped(std::size_t& dropped) {
    if (dropped == 0)
        return;
    spdlog::warn("remote commands dropped: {} datagrams found {} commands waiting", dropped,
                 DccMaxWaitingCommands);
    dropped = 0;
}

}  // namespace

bool IsAcceptedRemoteSender(std::uint32_t address) {
    return platform::isLoopbackIpv4(address);
}

DccCmdManager::DccCmdManager(bool skipTiming, std::ostream& out)
    : skipTiming_(skipTiming), out_(out) {}

DccCmdManager::~DccCmdManager() {
    stop();
}

bool DccCmdManager::addCommand(const std::string& name, DccFuncWrapper wrapper) {
    // The worker reads the table without a lock: it is complete before the listener starts.
    if (started_)
        return false;
    return commands_.emplace(name, std::move(wrapper)).second;
}

bool DccCmdManager::start(std::uint16_t port) {
    if (started_)
        return false;
    bindAddress_ = utility::remoteBindAddress();
    const auto address = platform::parseIpv4(bindAddress_);
    if (!address || !platform::isLoopbackIpv4(*address)) {
        spdlog::warn("remote commands are off: bind address \"{}\" is not a loopback address",
                     bindAddress_);
        return false;
    }
    started_ = true;
    std::promise<std::uint16_t> bound;
    std::future<std::uint16_t> boundPort = bound.get_future();
    listener_ = std::thread(
        [this, port, promise = std::move(bound)]() mutable { listen(port, std::move(promise)); });
    port_ = boundPort.get();
    return port_ != 0;
}

void DccCmdManager::print(const std::string& text) {
    std::lock_guard lock(outMutex_);
    out_ << text;
}

std::optional<std::filesystem::path> DccCmdManager::prepareTimingFile() {
    const auto folder = utility::remoteTimingDir();
    if (!folder) {
        spdlog::warn("remote commands are timed on the output only: no folder for timing files");
        return std::nullopt;
    }
    std::error_code error;
    if (std::filesystem::is_directory(*folder, error)) {
        print("Directory already exists.\n");
    } else if (!std::filesystem::create_directories(*folder, error)) {
        print("Create Directory Failed.\n");
    }
    return *folder / timingFileName();
}

void DccCmdManager::listen(std::uint16_t port, std::promise<std::uint16_t> bound) {
    pthread_setname_np(pthread_self(), "orvel-udp");
    timingFile_ = prepareTimingFile().value_or(std::filesystem::path());

    int error = 0;
    auto socket = platform::UdpSocket::bind(bindAddress_, port, &error);
    if (!socket) {
        print("Bind failed with error code : " + std::to_string(error) + " \n");
        bound.set_value(0);
        return;
    }
    print("Socket created.\n");
    print("Bind done\n");
    socket_ = std::move(*socket);
    bound.set_value(socket_->port());

    std::array<char, DccMaxDatagram> buffer{};
    std::size_t dropped = 0;  // in the current run of datagrams that found the queue full
    for (;;) {
        {
            std::lock_guard lock(outMutex_);
            out_.flush();
        }
        buffer.fill(0);
        const platform::UdpReceived received = socket_->receive(buffer.data(), buffer.size());
        if (received.status != platform::UdpReceiveStatus::Received) {
            // Woken by the module end, or an error of the socket.
            print("stop socket : " + std::to_string(received.error) + " \n");
            break;
        }
        if (received.truncated) {
            spdlog::warn("remote command dropped: a datagram of {} bytes is longer than {}",
                         received.length, DccMaxDatagram);
            continue;
        }
        const std::string sender = platform::ipv4Text(received.sender.address);
        if (!IsAcceptedRemoteSender(received.sender.address)) {
            spdlog::warn("remote command dropped: sender {} is not on this machine", sender);
            continue;
        }
        const std::string text(buffer.data(), strnlen(buffer.data(), received.size));
        const std::string shown = EscapeControlCharacters(text);
        print("Received packet from " + sender + ":" + std::to_string(received.sender.port) + "\n");
        print("Data: " + shown + "\n");
        switch (queue_.push(text)) {
            case DccCmdQueue::Pushed::StartWorker:
                startWorker();
                reportDropped(dropped);
                break;
            case DccCmdQueue::Pushed::Queued:
                reportDropped(dropped);
                break;
            case DccCmdQueue::Pushed::Full:
                ++dropped;
                break;
            case DccCmdQueue::Pushed::Stopping:
                break;
        }
        if (received.length == 0) {
            print("socket exit: " + shown + "\n");
            break;
        }
    }
    reportDropped(dropped);
    // Only this thread closes the socket; the wake-up stays for a late stop().
    socket_->close();
}

void DccCmdManager::startWorker() {
    // The previous worker has cleared its mark and is ending.
    if (worker_.joinable())
        worker_.join();
    worker_ = std::thread([this, timingFile = timingFile_] {
        pthread_setname_np(pthread_self(), "orvel-cmd");
        CmdHandler handler(commands_, timingFile, skipTiming_, out_, outMutex_);
        handler.ProcessQueue(queue_);
    });
}

void DccCmdManager::stop() {
    const std::shared_ptr<host::MainThreadJob> waitedFor = queue_.beginStop();
    if (listener_.joinable()) {
        // Set before start() returned, unless the bind failed and the listener has ended.
        if (socket_)
            socket_->wake();
        listener_.join();
    }
    // The listener starts no worker now, and the worker queues no further job.
    if (waitedFor)
        host::CancelMainThreadJob(waitedFor);
    if (worker_.joinable())
        worker_.join();
}

}  // namespace orvel::shell
