// The host's zip-file library on libzip.
#include "host/ZipFile.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>

#include "orvel/platform/RegularFile.h"

namespace host {
namespace {

// An archive is open exactly while archive_ is non-null; Open and the destructor close first, so
// no handle is left open.
class LibZipFile final : public ZipFile {
public:
    ~LibZipFile() override { Close(); }

    // Only the add mode is accepted; any other mode fails and leaves nothing open.
    bool Open(const Filename& archive, Int32 mode) override {
        Close();
        if (mode != ZIPFILE_MODE_ADD)
            return false;
        int error = 0;
        // An existing, well-formed archive only: adding must never start a new one.
        archive_ = zip_open(archive.ToPath().c_str(), ZIP_CHECKCONS, &error);
        return archive_ != nullptr;
    }

    bool CopyInFileInZip(const Filename& file, const String& name) override {
        if (archive_ == nullptr || name.IsEmpty())
            return false;
        std::FILE* stream = orvel::platform::openRegularStream(file.ToPath());
        if (stream == nullptr)
            return false;
        // Once made, the source owns the stream and closes it; only when it fails must the stream
        // be closed here.
        zip_source_t* source = zip_source_filep(archive_, stream, 0, 0);
        if (source == nullptr) {
            std::fclose(stream);
            return false;
        }
        const std::string entry = name.ToUtf8();
        const zip_int64_t index =
            zip_file_add(archive_, entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // A failed add leaves the source with the caller, so it is freed here.
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        // Entries are stored uncompressed, with the Unix regular-file mode 0644 placed in the
        // upper 16 bits of the external attributes.
        const auto at = static_cast<zip_uint64_t>(index);
        return zip_set_file_compression(archive_, at, ZIP_CM_STORE, 0) == 0 &&
               zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX,
                                                (S_IFREG | 0644u) << 16) == 0;
    }

    // zip_close writes the changes; when that fails, zip_discard drops the handle unwritten and
    // Close reports false.
    bool Close() override {
        if (archive_ == nullptr)
            return false;
        const bool written = zip_close(archive_) == 0;
        if (!written)
            zip_discard(archive_);
        archive_ = nullptr;
        return written;
    }

private:
    zip_t* archive_ = nullptr;
};

}  // namespace

std::unique_ptr<ZipFile> ZipFile::Alloc() {
    return std::make_unique<LibZipFile>();
}

}  // namespace host
