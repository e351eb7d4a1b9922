// Module glue of the host: plug-in classes and their registration, host commands, string and
// bitmap resources, the diagnostic output, message and question boxes, the file-save dialog and
// the status bar. What the user would see is recorded and answers are scripted through the
// stand-in's controls (host/standin/Plugins.h), which plug-in code cannot reach.
#pragma once

#include <memory>
#include <optional>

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

// Host commands: built-in ones (12098 saves the active document) and registered command
// plug-ins.
bool IsCommandEnabled(Int32 id);
bool CallCommand(Int32 id);

// Writes a document as its text form to folder/file name; false on any failure.
bool SaveDocument(BaseDocument* doc, const Filename& file);

// The plug-in module's folder, and the resource folder beside it ("res").
Filename GetPluginPath();
// Loads the string table "strings.json" ({"id": "text"}) of a resource folder.
bool LoadResource(const Filename& resourceFolder);
// A string resource; empty when the id is unknown.
String GeLoadString(Int32 id);
// A string resource with its first '#' replaced by the argument (a text without one takes no
// argument); empty when the id is unknown.
String GeLoadString(Int32 id, const String& argument);
// A bitmap of the resource folder by file name; nullptr when the file is missing.
std::unique_ptr<BaseBitmap> LoadResourceBitmap(const String& name);

// The host's current interface language as its text, such as "en-US".
String GetInterfaceLanguage();

// The host's diagnostic output: a line with the source name and line number.
void DiagnosticOutput(const String& text, const char* source, Int32 line);

// Message and question boxes. Questions take the next scripted answer (no when none is left).
constexpr Int32 MESSAGE_OK = 0;
constexpr Int32 MESSAGE_EXCLAMATION = 1;
void MessageDialog(const String& text, Int32 icon = MESSAGE_OK);
bool QuestionDialog(const String& text);
// The file-save dialog: the next scripted answer (a cancel when none is left; an empty
// scripted name accepts the proposal). The forced suffix replaces the chosen one.
std::optional<Filename> FileSelectSave(const String& title, const Filename& proposal,
                                       const String& forcedSuffix);

// Tells the host that something changed, so that it updates what it shows (flags: 0).
void EventAdd(Int32 flags = 0);

// Status bar.
void StatusSetText(const String& text);
void StatusSetBar(Int32 percent);
void StatusSetSpin();
void StatusClear();

}  // namespace host
