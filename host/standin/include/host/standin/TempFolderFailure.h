// A test control of the host stand-in: the host's temporary folder made unavailable.
#pragma once

namespace host::standin {

// While one lives, GetTempFolder returns an empty name, as a host does that cannot tell its
// temporary folder; callers then take their fallback.
class TempFolderFailure {
public:
    TempFolderFailure();
    ~TempFolderFailure();
    TempFolderFailure(const TempFolderFailure&) = delete;
    TempFolderFailure& operator=(const TempFolderFailure&) = delete;
};

}  // namespace host::standin
