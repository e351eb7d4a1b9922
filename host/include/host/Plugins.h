// Module glue of the host: plug-in classes and their registration, host commands, string and
// bitmap resources, the diagnostic output, message and question boxes, the file-save dialog and
// the status bar. Everything the user would see is recorded, and answers are scripted, so that
// tests can drive it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "host/BaseDocument.h"

namespace host {

// A command plug-in: the host runs Execute when the user calls the command.
class CommandData {
public:
    virtual ~CommandData() = default;
    virtual bool Execute(BaseDocument* doc) = 0;
    virtual bool RestoreLayout(void* /*secret*/) { return false; }
};

// The host node a scene saver is called for.
class BaseSceneSaver : public BaseList2D {
public:
    explicit BaseSceneSaver(Int32 id) : BaseList2D(id) {}
};

// A scene saver: adds a file format to the host's export menu.
class SceneSaverData {
public:
    virtual ~SceneSaverData() = default;
    // Returns a file-error code: 0 success, -4 write error.
    virtual Int32 Save(BaseSceneSaver* node, const Filename& name, BaseDocument* doc,
                       Int32 flags) = 0;
};
using SceneSaverAllocator = SceneSaverData* (*)();

constexpr Int32 FILEERROR_NONE = 0;
constexpr Int32 FILEERROR_WRITE = -4;

// Registration; false when the id is already taken (or the name is empty).
bool RegisterCommandPlugin(Int32 id, const String& name, Int32 flags,
                           std::unique_ptr<BaseBitmap> icon, const String& help,
                           CommandData* command);
bool RegisterSceneSaverPlugin(Int32 id, const String& name, Int32 flags,
                              SceneSaverAllocator allocator, const String& description,
                              const String& suffix);

// What the host knows of a registered plug-in.
struct PluginRecord {
    enum class Kind { Command, SceneSaver } kind;
    Int32 id;
    String name;
    String help;  // command help text, or the saver's description
    String suffix;
    Filename icon;
};
std::vector<PluginRecord> RegisteredPlugins();
// Frees every registered plug-in object (the host does this before it unloads a module).
void FreeRegisteredPlugins();

// Runs a scene saver on a document: 0 or the saver's error code; -1 without such a saver.
Int32 RunSceneSaver(Int32 saverId, BaseDocument* doc, const Filename& target);

// Host commands: built-in ones (12098 saves the active document) and registered command
// plug-ins. A test may disable a command.
bool IsCommandEnabled(Int32 id);
bool CallCommand(Int32 id);
void SetCommandEnabled(Int32 id, bool enabled);

// Writes a document as its text form to folder/file name; false on any failure.
bool SaveDocument(BaseDocument* doc, const Filename& file);

// The plug-in module's folder, and the resource folder beside it ("res").
Filename GetPluginPath();
void SetPluginPath(const Filename& folder);
// Loads the string table "strings.json" ({"id": "text"}) of a resource folder.
bool LoadResource(const Filename& resourceFolder);
// A string resource; empty when the id is unknown.
String GeLoadString(Int32 id);
// A bitmap of the resource folder by file name; nullptr when the file is missing.
std::unique_ptr<BaseBitmap> LoadResourceBitmap(const String& name);

// The host's diagnostic output: a line with the source name and line number; also recorded.
struct DiagnosticLine {
    String text;
    String source;
    Int32 line;
};
void DiagnosticOutput(const String& text, const char* source, Int32 line);
std::vector<DiagnosticLine> RecordedDiagnostics();

// Message and question boxes. Questions take the next scripted answer (no when none is left).
constexpr Int32 MESSAGE_OK = 0;
constexpr Int32 MESSAGE_EXCLAMATION = 1;
void MessageDialog(const String& text, Int32 icon = MESSAGE_OK);
bool QuestionDialog(const String& text);
// The file-save dialog: the next scripted answer (a cancel when none is left; an empty
// scripted name accepts the proposal). The forced suffix replaces the chosen one.
std::optional<Filename> FileSelectSave(const String& title, const Filename& proposal,
                                       const String& forcedSuffix);
struct ShownDialog {
    enum class Kind { Message, Question, FileSave } kind;
    String text;
    Int32 icon = MESSAGE_OK;  // of a message box
};
std::vector<ShownDialog> RecordedDialogs();
void ScriptQuestionAnswer(bool yes);
void ScriptFileSelection(std::optional<Filename> choice);

// Status bar.
void StatusSetText(const String& text);
void StatusSetBar(Int32 percent);
void StatusSetSpin();
void StatusClear();
String StatusText();
// The last percentage set (-1 after StatusClear) and whether the spinner turned since then.
Int32 StatusPercent();
bool StatusSpun();

// Forgets every registration, resource, record and script (between tests in one process).
void ResetHostState();

}  // namespace host
