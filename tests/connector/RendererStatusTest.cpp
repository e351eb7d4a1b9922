// Status texts and template tables as the renderer and the material writers read them.
#include <gtest/gtest.h>

#include "material/MaterialLibrary.h"
#include "orvel/connector/RendererStatus.h"
#include "scenelink/SceneLinkKeywords.h"

using namespace orvel::connector;

TEST(RendererStatus, StateTextsMatchExactly) {
    EXPECT_EQ(RendererStatusCodes.at("OK"), RendererStatus::OK);
    EXPECT_EQ(RendererStatusCodes.at("WAIT"), RendererStatus::WAIT);
    EXPECT_EQ(RendererStatusCodes.at("MODEL_INVALID"), RendererStatus::MODEL_INVALID);
    for (const char* text : {"ok", "OK ", ""})
        EXPECT_EQ(RendererStatusCodes.count(text), 0u) << '"' << text << '"';
}

// Each name is the one the state texts use, and a number outside the list is named as such.
TEST(RendererStatus, NamesOfEveryStatus) {
    for (const auto& [text, status] : RendererStatusCodes)
        EXPECT_EQ(rendererStatusName(status), text);
    EXPECT_STREQ(rendererStatusName(RendererStatus::NOT_INSTALLED), "NOT_INSTALLED");
    EXPECT_STREQ(rendererStatusName(RendererStatus::NETWORK_ERROR), "NETWORK_ERROR");
    EXPECT_STREQ(rendererStatusName(static_cast<RendererStatus>(11)), "UNKNOWN_STATUS");
    EXPECT_STREQ(rendererStatusName(static_cast<RendererStatus>(-1)), "UNKNOWN_STATUS");
}

TEST(RendererStatus, TemplateTablesByIndexAndOutOfRange) {
    EXPECT_EQ(materialTemplatePath(0), u"/Game/MatLib2/Base/Base/Base_9/m.m");
    EXPECT_EQ(materialTemplateName(0), "template_custom");
    EXPECT_EQ(materialTemplatePath(9), u"/Game/MatLib2/Base/Base/Base_18/m.m");
    EXPECT_EQ(materialTemplateName(9), "template_grass");
    EXPECT_FALSE(materialTemplatePath(10));
    EXPECT_FALSE(materialTemplatePath(-1));
    EXPECT_FALSE(materialTemplateName(10));
    EXPECT_EQ(DefaultSessionId, "-1");
}
