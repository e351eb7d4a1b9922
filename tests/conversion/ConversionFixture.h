// Fixtures for tests of the scene conversion: a clean host with the module's string resources,
// a private temporary folder, usage events reported to a GA stand-in, and the texts the user was
// shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/Filename.h"
#include "host/Plugins.h"
#include "host/standin/Documents.h"
#include "host/standin/Plugins.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/GaEndpoint.h"
#include "orvel/testing/TestEnvironment.h"

namespace orvel::testing {

// Host state, resources, events and the temporary folder for one test.
class ConversionHost {
public:
    ConversionHost() : tempFolder_(makeTempFolder("host_tmp")) {
        host::ResetHostState();
        EXPECT_TRUE(host::LoadResource(host::Filename(ORVEL_MODULE_RESOURCES)));
        ::setenv("TMPDIR", tempFolder_.c_str(), 1);
    }
    ~ConversionHost() {
        host::SetActiveDocument(nullptr);
        host::ResetHostState();
    }
    ConversionHost(const ConversionHost&) = delete;
    ConversionHost& operator=(const ConversionHost&) = delete;

    // The names of the GA events reported so far (companions left out), and forgetting them.
    std::vector<std::string> reports() { return ga_.events(); }
    void clearReports() { ga_.clear(); }

    // The host's temporary folder for this test.
    const std::filesystem::path& tempFolder() const { return tempFolder_; }

    // The entries of the temporary folder.
    std::size_t tempEntries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(tempFolder_),
                          std::filesystem::directory_iterator{}));
    }

private:
    std::filesystem::path tempFolder_;
    GaEndpoint ga_;
    // Scene pushes are meant to succeed here: a busy machine must not turn one into a failure.
    platform::ScopedSetting receiveTimeout_{"ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", "20000"};
};

// A shown dialog as "kind:text" with the icon of a message box, for comparing lists.
inline std::vector<std::string> shownDialogs() {
    std::vector<std::string> shown;
    for (const host::ShownDialog& dialog : host::RecordedDialogs()) {
        switch (dialog.kind) {
            case host::ShownDialog::Kind::Message:
                shown.push_back(
                    (dialog.icon == host::MESSAGE_EXCLAMATION ? "message!:" : "message:") +
                    dialog.text.ToUtf8());
                break;
            case host::ShownDialog::Kind::Question:
                shown.push_back("question:" + dialog.text.ToUtf8());
                break;
            case host::ShownDialog::Kind::FileSave:
                shown.push_back("save:" + dialog.text.ToUtf8());
                break;
        }
    }
    return shown;
}

// Whether text has the form of a new UUID text (upper-case hexadecimal, version 4).
inline bool isUuidText(const std::string& text) {
    if (text.size() != 36 || text[14] != '4' ||
        std::string("89AB").find(text[19]) == std::string::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-'
                 : std::string("0123456789ABCDEF").find(text[i]) == std::string::npos)
            return false;
    }
    return true;
}

// Whether text is prefix + "[" + the first four characters of a UUID text + "]".
inline bool isTagged(const std::string& text, const std::string& prefix) {
    return text.size() == prefix.size() + 6 && text.starts_with(prefix + "[") &&
           text.ends_with("]") &&
           text.substr(prefix.size() + 1, 4).find_first_not_of("0123456789ABCDEF") ==
               std::string::npos;
}

// The module's string resource as the user sees it.
inline std::string resourceText(std::int32_t id) {
    return host::GeLoadString(id).ToUtf8();
}

}  // namespace orvel::testing
