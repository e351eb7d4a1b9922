// Controls of the host's module glue for tests and the runner: the registered plug-ins, the
// records of what the user would have seen, the scripted answers and the reset between tests.
// Plug-in code sees only host/Plugins.h.
#pragma once

#include <optional>
#include <vector>

#include "host/Plugins.h"

namespace host {

// What the host knows of a registered plug-in.
struct PluginRecord {
    enum class Kind { Command, SceneSaver } kind;
    Int32 id;
    String name;
    String help;  // command help text, or the saver's description
    String suffix{};
    Filename icon;
};
std::vector<PluginRecord> RegisteredPlugins();
// Frees every registered plug-in object (the host does this before it unloads a module).
void FreeRegisteredPlugins();

// Runs a scene saver on a document: 0 or the saver's error code; -1 without such a saver.
Int32 RunSceneSaver(Int32 saverId, BaseDocument* doc, const Filename& target);

// Restores a registered command plug-in's layout as the host does when a saved layout holds it:
// the command's RestoreLayout result; false without such a command.
bool RestoreCommandLayout(Int32 id, void* secret = nullptr);

// The interface language GetInterfaceLanguage gives ("en-US" until set, and after a reset).
void SetInterfaceLanguage(const String& language);

// Disables (or enables again) a host command.
void SetCommandEnabled(Int32 id, bool enabled);

// Makes folder the plug-in path and its "res" the resource folder (done when a module loads).
void SetPluginPath(const Filename& folder);

// Every line of the diagnostic output, in order.
struct DiagnosticLine {
    String text;
    String source;
    Int32 line;
};
std::vector<DiagnosticLine> RecordedDiagnostics();

// Every message, question and file-save dialog shown, in order.
struct ShownDialog {
    enum class Kind { Message, Question, FileSave } kind;
    String text;
    Int32 icon = MESSAGE_OK;  // of a message box
    // Of a file-save dialog: the proposed file name and the forced suffix.
    Filename proposal{};
    String suffix{};
    bool onMainThread = true;
};
std::vector<ShownDialog> RecordedDialogs();
// The answers of the next question and file-save dialogs, in order.
void ScriptQuestionAnswer(bool yes);
void ScriptFileSelection(std::optional<Filename> choice);

// The status bar: its text, the last percentage set (-1 after StatusClear) and whether the
// spinner turned since then.
String StatusText();
Int32 StatusPercent();
bool StatusSpun();

// How many times EventAdd was called.
Int32 EventAddCount();

// Forgets every registration, resource, record and script, the dialogs' too (between tests in
// one process).
void ResetHostState();

}  // namespace host
