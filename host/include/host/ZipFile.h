// The host's zip-file library: files added to an existing archive as stored entries. An archive
// opened for adding is rewritten only when it is closed, into a temporary file beside it that
// replaces it once complete, so a failure leaves the archive as it was.
#pragma once

#include <memory>

#include "host/Filename.h"

namespace host {

// The library's id, by which a plug-in asks for it.
constexpr Int32 LIBRARY_ZIPFILE = 1011188;

// Open modes.
constexpr Int32 ZIPFILE_MODE_ADD = 2;  // an existing archive, to add files to

class ZipFile {
public:
    // A zip object; nullptr when the library is not there.
    static std::unique_ptr<ZipFile> Alloc();
    virtual ~ZipFile() = default;

    // Opens an archive; false when it does not open in that mode (only ZIPFILE_MODE_ADD is
    // offered).
    virtual bool Open(const Filename& archive, Int32 mode) = 0;
    // Adds a regular file's bytes as a stored entry under name (replacing an entry of that
    // name); false when the file cannot be read or the name is refused.
    virtual bool CopyInFileInZip(const Filename& file, const String& name) = 0;
    // Writes what was added; false leaves the archive as it was. Also done on destruction.
    virtual bool Close() = 0;
};

}  // namespace host
