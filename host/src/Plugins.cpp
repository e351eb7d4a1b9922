// Module glue: registrations, commands, resources, diagnostics, dialogs and the status bar.
#include "host/Plugins.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "host/SceneFile.h"
#include "host/Threads.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/NodeGraphs.h"
#include "host/standin/Plugins.h"

namespace host {
namespace {

// Binds a plugin's public record to what it runs. A command plugin has a command and no allocator,
// and a scene saver has an allocator and no command.
struct Registered {
    PluginRecord record;
    std::unique_ptr<CommandData> command;
    SceneSaverAllocator allocator = nullptr;
};

// All host-wide state lives here, and every access takes lock.
struct HostState {
    std::mutex lock;
    std::map<Int32, Registered> plugins;
    std::set<Int32> disabledCommands;
    Filename pluginPath;
    Filename resourceFolder;
    std::map<Int32, String> strings;
    std::vector<DiagnosticLine> diagnostics;
    std::vector<ShownDialog> dialogs;
    // Answers queued by ScriptQuestionAnswer. QuestionDialog takes them from the front, one per
    // question.
    std::deque<bool> questionAnswers;
    // Selections queued by ScriptFileSelection. An empty optional in the queue stands for a
    // cancelled dialog.
    std::deque<std::optional<Filename>> fileSelections;
    String statusText;
    // A value of -1 means no progress bar is set. StatusClear and ResetHostState restore it to -1.
    Int32 statusPercent = -1;
    bool statusSpun = false;
    // Counts EventAdd calls; the flags passed to them are not kept.
    Int32 events = 0;
    String language = String("en-US");
};

HostState& state() {
    static HostState s;
    return s;
}

// The command plug-in of that id; nullptr when none is registered. Called outside the lock: the
// command may call back into the host.
CommandData* registeredCommand(Int32 id) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.plugins.find(id);
    return it == s.plugins.end() ? nullptr : it->second.command.get();
}

}  // namespace

bool RegisterCommandPlugin(Int32 id, const String& name, Int32 /*flags*/,
                           std::unique_ptr<BaseBitmap> icon, const String& help,
                           CommandData* command) {
    // The command is owned before any check, so a rejected command is deleted on return. The
    // caller must not use the pointer afterwards in either case.
    std::unique_ptr<CommandData> owned(command);
    auto& s = state();
    std::lock_guard guard(s.lock);
    // An empty name, a missing command or an id already taken by any plugin kind is rejected.
    if (name.IsEmpty() || owned == nullptr || s.plugins.count(id) > 0)
        return false;
    // Only the icon's source file is kept in the record. The bitmap itself is destroyed when this
    // function returns.
    Registered r{
        {PluginRecord::Kind::Command, id, name, help, {}, icon ? icon->GetSource() : Filename()},
        std::move(owned),
        nullptr};
    s.plugins.emplace(id, std::move(r));
    return true;
}

bool RegisterSceneSaverPlugin(Int32 id, const String& name, Int32 /*flags*/,
                              SceneSaverAllocator allocator, const String& description,
                              const String& suffix) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    // The same rules apply as for commands, with the allocator checked in place of the command.
    if (name.IsEmpty() || allocator == nullptr || s.plugins.count(id) > 0)
        return false;
    Registered r{
        {PluginRecord::Kind::SceneSaver, id, name, description, suffix, {}}, nullptr, allocator};
    s.plugins.emplace(id, std::move(r));
    return true;
}

// The records come out in ascending id order because plugins is an ordered map.
std::vector<PluginRecord> RegisteredPlugins() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::vector<PluginRecord> records;
    for (const auto& [id, r] : s.plugins)
        records.push_back(r.record);
    return records;
}

void FreeRegisteredPlugins() {
    std::map<Int32, Registered> plugins;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        // Swapping empties the shared map under the lock, so registrations can start again while
        // the old plugins are still being destroyed.
        plugins.swap(s.plugins);
    }
    // Destroyed outside the lock: a command's destructor may call back into the host.
    plugins.clear();
}

// Gives -1 for an id that is not registered or has no allocator, and FILEERROR_WRITE when the
// allocator returns nothing. Otherwise it gives the saver's own result.
Int32 RunSceneSaver(Int32 saverId, BaseDocument* doc, const Filename& target) {
    SceneSaverAllocator allocator = nullptr;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        auto it = s.plugins.find(saverId);
        if (it == s.plugins.end() || it->second.allocator == nullptr)
            return -1;
        // The allocator is copied out so that allocating and saving run without the lock; the
        // saver may call back into the host.
        allocator = it->second.allocator;
    }
    std::unique_ptr<SceneSaverData> saver(allocator());
    if (!saver)
        return FILEERROR_WRITE;
    // A fresh saver node is made for each call, carrying the saver's id. Like the saver object, it
    // is destroyed when the call returns.
    BaseSceneSaver node(saverId);
    return saver->Save(&node, target, doc, 0);
}

bool RestoreCommandLayout(Int32 id, void* secret) {
    CommandData* command = registeredCommand(id);
    // Gives false both for an unregistered id and for a command whose RestoreLayout fails.
    return command != nullptr && command->RestoreLayout(secret);
}

String GetInterfaceLanguage() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.language;
}

void SetInterfaceLanguage(const String& language) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.language = language;
}

// An id in the disabled set is off no matter what else holds. The save command is on only while a
// document is active. Any other id is on only when it is registered with a command, so scene
// savers never count as enabled.
bool IsCommandEnabled(Int32 id) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.disabledCommands.count(id) > 0)
        return false;
    if (id == COMMAND_SAVE_DOCUMENT)
        return GetActiveDocument() != nullptr;
    auto it = s.plugins.find(id);
    return it != s.plugins.end() && it->second.command != nullptr;
}

void SetCommandEnabled(Int32 id, bool enabled) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (enabled) {
        s.disabledCommands.erase(id);
    } else {
        s.disabledCommands.insert(id);
    }
}

// The text is written to the target name plus ".saving" and then moved over the target. A failure
// before the move leaves any existing file at the target untouched.
bool SaveDocument(BaseDocument* doc, const Filename& file) {
    if (doc == nullptr || file.IsEmpty())
        return false;
    const std::string text = DocumentToText(*doc);
    const Filename temporary = Filename(file.GetString() + ".saving");
    {
        std::ofstream out(temporary.ToPath(), std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())))
            return false;
    }
    // Replace the old file only once the new one is complete.
    if (!MoveFile(temporary, file)) {
        // When the move fails, the temporary file is removed and the target is left as it was.
        DeleteFile(temporary);
        return false;
    }
    return true;
}

bool CallCommand(Int32 id) {
    if (!IsCommandEnabled(id))
        return false;
    // For the save command, IsCommandEnabled has already required an active document, so doc is
    // used without a null check below.
    BaseDocument* doc = GetActiveDocument();
    if (id == COMMAND_SAVE_DOCUMENT) {
        Filename folder = doc->GetDocumentPath();
        Filename name = doc->GetDocumentName();
        // An empty folder means the document has never been saved. The user is then asked for a
        // file, with the current name proposed and the given suffix forced; a cancelled dialog
        // makes the call fail.
        if (folder.IsEmpty()) {
            auto choice = FileSelectSave("Save Document", name, "c4d");
            if (!choice)
                return false;
            folder = choice->GetDirectory();
            name = choice->GetFile();
        }
        if (!SaveDocument(doc, folder + name))
            return false;
        // The path and name change only after a successful save, so a failed save keeps the
        // document's old location.
        doc->SetDocumentPath(folder);
        doc->SetDocumentName(name);
        return true;
    }
    // Other commands are looked up under the lock but executed outside it.
    CommandData* command = registeredCommand(id);
    return command != nullptr && command->Execute(doc);
}

Filename GetPluginPath() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.pluginPath;
}

void SetPluginPath(const Filename& folder) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.pluginPath = folder;
    // Setting the plugin path always resets the resource folder to the res subfolder of that path,
    // replacing one chosen earlier by LoadResource.
    s.resourceFolder = folder + Filename("res");
}

// Reads strings.json from the folder. Parsing is done with exceptions off, so damaged JSON only
// gives a discarded value and a false result.
bool LoadResource(const Filename& resourceFolder) {
    std::ifstream in((resourceFolder + Filename("strings.json")).ToPath(), std::ios::binary);
    if (!in)
        return false;
    const auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return false;
    std::map<Int32, String> strings;
    for (const auto& [key, value] : j.items()) {
        char* end = nullptr;
        const long id = std::strtol(key.c_str(), &end, 10);
        // Every key must be a whole decimal number and every value a string: "12" passes, while
        // "12a" and "" are refused. One bad entry rejects the whole file and keeps the strings
        // loaded before.
        if (end == key.c_str() || *end != '\0' || !value.is_string())
            return false;
        strings[static_cast<Int32>(id)] = String(value.get<std::string>());
    }
    auto& s = state();
    std::lock_guard guard(s.lock);
    // On success the folder and the strings are replaced together under one lock.
    s.resourceFolder = resourceFolder;
    s.strings = std::move(strings);
    return true;
}

String GeLoadString(Int32 id) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.strings.find(id);
    // An unknown id gives an empty String.
    return it == s.strings.end() ? String() : it->second;
}

// Only the first '#' is replaced. For example, "Saved #" with "a" gives "Saved a", while later '#'
// marks stay as they are. A text with no '#' is returned unchanged and the argument is dropped.
String GeLoadString(Int32 id, const String& argument) {
    const String text = GeLoadString(id);
    const auto& units = text.Units();
    const auto mark = units.find(u'#');
    if (mark == std::u16string::npos)
        return text;
    return String(units.substr(0, mark) + argument.Units() + units.substr(mark + 1));
}

std::unique_ptr<BaseBitmap> LoadResourceBitmap(const String& name) {
    Filename folder;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        // The folder is copied under the lock; the file checks below run without it.
        folder = s.resourceFolder;
    }
    const Filename file = folder + Filename(name);
    // Gives nullptr when no resource folder is set or the file does not exist.
    if (folder.IsEmpty() || !FileExists(file))
        return nullptr;
    // A picture the host reads gets its pixels and size; any other (an icon) keeps only its file.
    auto bitmap = std::make_unique<BaseBitmap>(0, 0, file);
    bitmap->Load(file);
    return bitmap;
}

// Each line goes both to stderr and to the record that RecordedDiagnostics returns. A null source
// is kept as an empty text.
void DiagnosticOutput(const String& text, const char* source, Int32 line) {
    const String sourceText(source ? source : "");
    std::fprintf(stderr, "%s (%s:%d)\n", text.ToUtf8().c_str(), sourceText.ToUtf8().c_str(),
                 static_cast<int>(line));
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.diagnostics.push_back({text, sourceText, line});
}

std::vector<DiagnosticLine> RecordedDiagnostics() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.diagnostics;
}

// Dialogs are only recorded here, and none is shown; RecordedDialogs returns them in call order.
void MessageDialog(const String& text, Int32 icon) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.dialogs.push_back({.kind = ShownDialog::Kind::Message, .text = text, .icon = icon});
}

// The question is recorded even when no answer is queued, and a missing answer counts as no.
bool QuestionDialog(const String& text) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.dialogs.push_back({.kind = ShownDialog::Kind::Question, .text = text});
    if (s.questionAnswers.empty())
        return false;
    const bool answer = s.questionAnswers.front();
    s.questionAnswers.pop_front();
    return answer;
}

std::optional<Filename> FileSelectSave(const String& title, const Filename& proposal,
                                       const String& forcedSuffix) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    // The record also notes whether the call came from the main thread.
    s.dialogs.push_back({.kind = ShownDialog::Kind::FileSave,
                         .text = title,
                         .proposal = proposal,
                         .suffix = forcedSuffix,
                         .onMainThread = GeIsMainThread()});
    // No queued selection counts as a cancelled dialog.
    if (s.fileSelections.empty())
        return std::nullopt;
    std::optional<Filename> choice = s.fileSelections.front();
    s.fileSelections.pop_front();
    // A queued empty Filename stands for accepting the proposal as it is.
    if (choice && choice->IsEmpty())
        choice = proposal;
    // A populated suffix replaces the chosen file's suffix, so a queued "scene.txt" comes back
    // with the forced suffix instead.
    if (choice && forcedSuffix.IsPopulated())
        choice->SetSuffix(forcedSuffix);
    return choice;
}

std::vector<ShownDialog> RecordedDialogs() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.dialogs;
}

void ScriptQuestionAnswer(bool yes) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.questionAnswers.push_back(yes);
}

void ScriptFileSelection(std::optional<Filename> choice) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.fileSelections.push_back(std::move(choice));
}

void StatusSetText(const String& text) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.statusText = text;
}

// The percent is stored as given, with no range check. Only StatusClear and ResetHostState set it
// back to -1.
void StatusSetBar(Int32 percent) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.statusPercent = percent;
}

// Once set, the spin flag stays set until StatusClear or ResetHostState.
void StatusSetSpin() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.statusSpun = true;
}

void StatusClear() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.statusText = {};
    s.statusPercent = -1;
    s.statusSpun = false;
}

void EventAdd(Int32 /*flags*/) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    ++s.events;
}

Int32 EventAddCount() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.events;
}

Int32 StatusPercent() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.statusPercent;
}

bool StatusSpun() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.statusSpun;
}

String StatusText() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.statusText;
}

// Plugins are freed first, outside the lock, because their destructors may call back into the
// host. The other modules are reset next, and only then are the remaining fields restored, under
// the lock, to the initial values from HostState.
void ResetHostState() {
    FreeRegisteredPlugins();
    ResetDialogs();
    CloseLoadedDocuments();
    ResetOpenedUrls();
    standin::SetActiveNodeSpaceId({});
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.disabledCommands.clear();
    s.pluginPath = {};
    s.resourceFolder = {};
    s.strings.clear();
    s.diagnostics.clear();
    s.dialogs.clear();
    s.questionAnswers.clear();
    s.fileSelections.clear();
    s.statusText = {};
    s.statusPercent = -1;
    s.statusSpun = false;
    s.events = 0;
    s.language = String("en-US");
}

}  // namespace host
