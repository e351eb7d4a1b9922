// Host file names and the host's file services: joins, suffixes, file operations, the temporary
// folder, texture-path search and UUID texts.
#pragma once

#include <filesystem>
#include <optional>

#include "host/String.h"

namespace host {

// A file or folder path; "/"-separated text. Empty means "no file".
class Filename {
public:
    Filename() = default;
    Filename(const char* utf8) : path_(utf8) {}    // NOLINT
    Filename(const String& text) : path_(text) {}  // NOLINT
    Filename(const std::filesystem::path& p);      // NOLINT

    // The full path text.
    const String& GetString() const { return path_; }
    std::filesystem::path ToPath() const;
    bool IsPopulated() const { return path_.IsPopulated(); }
    bool IsEmpty() const { return path_.IsEmpty(); }

    // The last component, as a file name of its own.
    Filename GetFile() const;
    // Everything before the last component.
    Filename GetDirectory() const;
    // The suffix without its dot; empty when there is none.
    String GetSuffix() const;
    // Replaces (or adds) the suffix; an empty suffix removes it.
    void SetSuffix(const String& suffix);
    // Case-insensitive comparison of the suffix.
    bool CheckSuffix(const String& suffix) const;
    // The file part without its suffix.
    String GetFileStem() const;

    // Appends a component: "a/b" + "c" gives "a/b/c".
    Filename operator+(const Filename& part) const;
    Filename& operator+=(const Filename& part) { return *this = *this + part; }

    bool operator==(const Filename& other) const = default;

private:
    String path_;
};

using Url = Filename;

// --- File operations; every one reports failure by its result and never throws.
bool FileExists(const Filename& file);  // a regular file (or anything that is not a folder)
bool FolderExists(const Filename& folder);
bool DeleteFile(const Filename& file);       // a file; false for a folder or a missing file
bool DeleteRecursive(const Filename& path);  // a file or a folder with everything in it
// Copies a file; with overwrite false an existing target fails. Copying a file onto itself
// leaves it intact and succeeds.
bool CopyFile(const Filename& source, const Filename& target, bool overwrite);
bool MoveFile(const Filename& source, const Filename& target);  // replaces an existing file
bool MakeFolder(const Filename& folder);  // with missing parents; true when it already exists
std::optional<Int64> FileSize(const Filename& file);

// The host application's temporary folder ($TMPDIR, else /tmp).
Filename GetTempFolder();
// A fresh path inside folder that names nothing yet; empty when folder is empty.
Filename GetTempUrl(const Filename& folder);

// Texture-path search: the file as given when it exists; else its file part searched in
// suggestedFolder, the document folder and the document folder's "tex" sub-folder, in that
// order. Empty when nothing is found.
Filename GenerateTexturePath(const Filename& documentFolder, const Filename& file,
                             const Filename& suggestedFolder);

// A new UUID text, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" in upper-case hexadecimal.
String CreateUuidString();

// Opens a web address (or a file) with the system's default handler; false for an empty one.
// The stand-in starts no program: it records the address (host/standin/Documents.h).
bool OpenWithDefaultHandler(const Url& url);

}  // namespace host

template <>
struct std::hash<host::Filename> {
    size_t operator()(const host::Filename& f) const noexcept {
        return std::hash<host::String>{}(f.GetString());
    }
};
