// A live connector on a renderer stand-in that carries every written material to it, and the
// material text a scene push delivers there.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ConversionFixture.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/testing/LinkFixture.h"

namespace orvel::testing {

class MaterialsToRenderer : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        startRenderer();
        session_.connector.reset(connector::createConnector());
        connector::PluginConnector::setMaterialVersion(session_.connector.get(), 1);
        connector::PluginConnector::setSendAllMaterials(session_.connector.get(), true);
    }

    // Pushes the scene with one triangle of the material; the "Material_2" text it arrived as.
    std::u16string received(const std::u16string& name) {
        static constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        connector::PluginConnector* conn = session_.connector.get();
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        connector::PluginConnector::beginMesh(conn, u"Tri", Identity, u"Tri", false);
        connector::PluginConnector::addTriangles(conn, name.c_str(), 1, positions, nullptr, nullptr,
                                                 1);
        connector::PluginConnector::commitMeshes(conn);
        const std::size_t before = renderer_->messageCount();
        EXPECT_TRUE(session_.PushSceneToRenderer());
        // The stand-in records the exchange once it has finished its side of it.
        EXPECT_TRUE(renderer_->waitForMessages(before + 1, std::chrono::seconds(20)));
        for (const auto& message : renderer_->messages()) {
            if (!message.scene)
                continue;
            for (const auto& material : message.scene->materials) {
                if (material.name == name)
                    return material.xml;
            }
        }
        ADD_FAILURE() << "material not received";
        return {};
    }

    ConversionHost host_;
    conversion::ConverterSession session_;
};

}  // namespace orvel::testing
