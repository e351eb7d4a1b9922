// Path, copy, folder, zip and text-conversion helpers shared by the connector's writers, the
// launcher and the client identifier. Paths are UTF-16 texts with "/" between folders; every
// helper reports failure only through its result and never logs.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/connector/Wire.h"

namespace orvel::connector {

// True only for a regular file that can be opened for reading (folders, FIFOs and devices
// count as absent).
bool fileExists(std::u16string_view path);

// Creates the folder and all missing parents ("\" counts as a separator too). Stops with false
// at the first folder that can neither be created nor is already a folder.
bool createDirectoryPath(std::u16string_view path);
// The same for a path whose bytes come from the environment and stay as they are.
bool createNativeDirectoryPath(const std::filesystem::path& path);

// The text after the last "/"; the whole text when there is none.
std::u16string fileNameOf(std::u16string_view path);

// After dropping one trailing "/", the text before the last "/"; the whole text when there is
// none.
std::u16string parentFolderOf(std::u16string_view path);

// Byte copy of a regular source file into target (created or truncated). False when the
// source is not a regular file, the target is not a regular file or cannot be created, or a
// read or write fails.
bool copyFile(std::u16string_view source, std::u16string_view target);

// Copies a regular file into an existing folder under its own file name.
bool copyFileIntoFolder(std::u16string_view source, std::u16string_view folder);

// Deletes the folder with all its contents, permanently; false when nothing was there or
// something could not be deleted.
bool deleteFolder(std::u16string_view folder);

// One entry of an archive: a folder (nothing else set; its name ends in "/"), the bytes of a
// regular file, bytes in memory (which must outlive the writing of the archive), or the bytes
// a writer hands its sink, streamed into the entry as they come (the writer runs twice: once
// to measure, once on another thread to fill the entry, and must hand over the same bytes).
struct ZipEntry {
    using Writer = std::function<void(const ByteSink&)>;

    static ZipEntry folder(std::string name) { return {std::move(name), {}, nullptr, {}}; }
    static ZipEntry ofFile(std::string name, std::filesystem::path file) {
        return {std::move(name), std::move(file), nullptr, {}};
    }
    static ZipEntry ofBytes(std::string name, const std::string& bytes) {
        return {std::move(name), {}, &bytes, {}};
    }
    static ZipEntry ofWriter(std::string name, Writer writer) {
        return {std::move(name), {}, nullptr, std::move(writer)};
    }

    std::string name;  // "/" between parts
    std::filesystem::path file;
    const std::string* bytes = nullptr;
    Writer writer;
};

// Writes a new zip archive (replacing any file at zipPath) of the entries in ascending name
// order, stored uncompressed; with written, every file entry carries that time. A failed write
// leaves no archive behind.
bool zipEntries(std::vector<ZipEntry> entries, std::u16string_view zipPath,
                std::optional<std::time_t> written = std::nullopt);

// Writes a new zip archive (replacing any file at zipPath) of everything below folder, with
// entry names relative to it ("textures/", "textures/a.png") and entries stored uncompressed.
bool zipFolder(std::u16string_view folder, std::u16string_view zipPath);

// The file-system path of a UTF-16 path text.
std::filesystem::path widePath(std::u16string_view path);

// The connector's names for the program's one UTF-8 <-> UTF-16 conversion pair. The text
// forms convert the whole length; the pointer forms stop at the first zero and take null as
// the empty text.
std::string wideToUtf8(std::u16string_view text);
std::string wideToUtf8(const char16_t* text);
std::u16string utf8ToWide(std::string_view text);
std::u16string utf8ToWide(const char* text);

}  // namespace orvel::connector
