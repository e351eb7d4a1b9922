// A converter session with a live connector on the renderer stand-in and a document
// "/scenes/shot.c4d" of its own, for the actions that send one message each (cameras, camera
// animation, lights): what the renderer received, one message at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ConversionFixture.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/LinkFixture.h"

namespace orvel::testing {

// Command codes of the messages these actions send.
inline constexpr std::int32_t SCENE_CAMERAS = 4;
inline constexpr std::int32_t VIEW_CAMERA = 5;
inline constexpr std::int32_t LIGHTS_XML = 6;
inline constexpr std::int32_t LIGHTS_JSON = 14;
inline constexpr std::int32_t CAMERA_ANIMATIONS = 18;

class SceneSendTest : public LinkTest {
protected:
    static constexpr const char16_t* ScenePath = u"/scenes/shot.c4d";

    void SetUp() override {
        LinkTest::SetUp();
        startRenderer();
        doc_ = host::fixture::NewDocument(host::Filename("/scenes/shot.c4d"));
        host::SetActiveDocument(doc_.get());
        session_.document = doc_.get();
        session_.sceneFilePath = ScenePath;
        session_.connector.reset(connector::createConnector());
        connector::PluginConnector::setSceneName(session_.connector.get(), ScenePath);
    }
    void TearDown() override {
        session_.connector.reset();
        host::SetActiveDocument(nullptr);
        LinkTest::TearDown();
    }

    // The one message the last action sent: the renderer must have received exactly one more.
    peers::ReceivedMessage nextMessage(std::int32_t command) {
        EXPECT_TRUE(renderer_->waitForMessages(seen_ + 1, std::chrono::seconds(10)));
        const auto messages = renderer_->messages();
        EXPECT_EQ(messages.size(), seen_ + 1);
        if (messages.size() <= seen_)
            return {};
        peers::ReceivedMessage message = messages[seen_];
        seen_ = messages.size();
        EXPECT_EQ(message.command, command);
        EXPECT_EQ(message.problem, "");
        return message;
    }

    // The document's unit set to metres (100 centimetres a unit).
    void useMetres() { doc_->SetUnitScale(1.0, host::Unit::Metre); }

    ConversionHost host_;
    std::unique_ptr<host::BaseDocument> doc_;
    conversion::ConverterSession session_;
    std::size_t seen_ = 0;
};

inline std::string utf8(const std::u16string& text) {
    return platform::utf16ToUtf8(text);
}

}  // namespace orvel::testing
