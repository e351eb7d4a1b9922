// Dialogs of the stand-in host: modal opens recorded, scripted presses, and progress dialogs
// whose worker runs while the main thread serves main-thread jobs.
#include "host/Dialogs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "host/Threads.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Threads.h"

namespace host {
namespace {

// Percentages are shown in whole per mille at most; a step computed as 0.3 + 0.15 reaches 0.45.
constexpr Float ProgressTolerance = 1e-3;

struct ProgressAction {
    Float percent;
    std::function<void(ProgressDialog&)> action;
};

struct DialogState {
    std::mutex lock;
    std::vector<OpenedDialog> opens;
    std::vector<ShownProgress> progress;
    std::deque<Int32> commands;
    std::vector<ProgressAction> actions;
};

DialogState& state() {
    static DialogState s;
    return s;
}

std::optional<Int32> nextScriptedCommand() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.commands.empty())
        return std::nullopt;
    const Int32 id = s.commands.front();
    s.commands.pop_front();
    return id;
}

// The actions due at this percentage, taken out so that each runs once.
std::vector<ProgressAction> dueActions(Float percent) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::vector<ProgressAction> due;
    std::erase_if(s.actions, [&](ProgressAction& a) {
        if (percent + ProgressTolerance < a.percent)
            return false;
        due.push_back(std::move(a));
        return true;
    });
    return due;
}

String percentText(Float percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(percent * 100.0)));
    return String(text);
}

}  // namespace

bool GeDialog::Command(Int32 /*id*/, const BaseContainer& /*msg*/) {
    return true;
}

void GeDialog::SetTitle(const String& title) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    title_ = title;
}

String GeDialog::GetShownTitle() const {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return title_;
}

bool GeModalDialog::Open(Int32 xpos, Int32 ypos, Int32 /*defaultw*/, Int32 /*defaulth*/) {
    const bool mainThread = GeIsMainThread();
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        s.opens.push_back({xpos, ypos, mainThread});
    }
    result_ = false;
    if (!mainThread || !CreateLayout() || !InitValues())
        return false;
    open_ = true;
    RunModal();
    open_ = false;
    return true;
}

bool GeModalDialog::Close(bool result) {
    if (!open_)
        return false;
    result_ = result;
    open_ = false;
    return true;
}

void GeModalDialog::RunModal() {
    while (open_) {
        ProcessMainThreadJobs();
        const auto id = nextScriptedCommand();
        if (!id) {
            Close(false);
            break;
        }
        Command(*id, BaseContainer());
    }
}

void ProgressDialog::SetPercent(Float percent) {
    percent_ = percent;
    const String shown = GetTitle() + " " + percentText(percent);
    SetTitle(shown);
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        s.progress.push_back({percent, shown});
    }
    for (auto& due : dueActions(percent))
        ExecuteOnMainThread([&] { due.action(*this); })->Wait();
}

void ProgressDialog::RunModal() {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        Main();
        finished = true;
    });
    // The main thread serves its jobs until the work is done, as the host loop would.
    while (!finished) {
        if (ProcessMainThreadJobs() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    ProcessMainThreadJobs();
    Close(true);
}

std::vector<OpenedDialog> RecordedDialogOpens() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.opens;
}

std::vector<ShownProgress> RecordedProgress() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.progress;
}

void ScriptDialogCommand(Int32 id) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.commands.push_back(id);
}

void AtProgress(Float percent, std::function<void(ProgressDialog&)> action) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.actions.push_back({percent, std::move(action)});
}

void CancelProgressAt(Float percent) {
    AtProgress(percent,
               [](ProgressDialog& dialog) { dialog.Command(IDC_CANCEL, BaseContainer()); });
}

void ResetDialogs() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.opens.clear();
    s.progress.clear();
    s.commands.clear();
    s.actions.clear();
}

}  // namespace host
