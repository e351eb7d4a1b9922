// Lights as the renderer stand-in receives them, document "shot.c4d": the lights XML of a
// renderer 2.6 byte for byte, the groups of lights with instances and of cloners, the per-type
// rules, and the light entities of the lights JSON from renderer 2.7.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "SceneSendFixture.h"
#include "orvel/conversion/Lights.h"

using namespace orvel::conversion;
using orvel::testing::LIGHTS_JSON;
using orvel::testing::LIGHTS_XML;
using orvel::testing::utf8;
namespace fixture = host::fixture;
using json = nlohmann::json;

namespace {

// Renderer26 is set in SetUp and drives the XML path; Renderer27 is used where the JSON lights
// message is expected.
constexpr RendererVersionNumber Renderer26 = 2000600000000;
constexpr RendererVersionNumber Renderer27 = 2000700000000;

// The child elements of each "tag" element of the XML, by name (the children hold text only).
using Fields = std::map<std::string, std::string>;
// A minimal reader, not a full XML parser. After each opening tag it reads only child elements
// that follow at once, with no text, whitespace, attributes or nesting. Example: for
// "<a><b>1</b></a>" and tag a, child b's name ends at 5 and its close starts at 7, giving b = "1".
// pos then moves to 7 + 1 + 3 = 11, the start of </a>.
std::vector<Fields> elementsOf(const std::string& xml, const std::string& tag) {
    std::vector<Fields> found;
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        const std::size_t end = xml.find(close, at);
        // An opening tag without a closing one ends the search.
        if (end == std::string::npos)
            break;
        Fields fields;
        std::size_t pos = at + open.size();
        // Any character other than '<' ends the fields of this element.
        while (pos < end && xml[pos] == '<') {
            const std::size_t nameEnd = xml.find('>', pos);
            const std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
            const std::size_t valueEnd = xml.find("</" + name + ">", nameEnd);
            // A child with no closing tag before the element's end stops reading this element, and
            // the fields read so far are kept.
            if (valueEnd == std::string::npos || valueEnd > end)
                break;
            fields[name] = xml.substr(nameEnd + 1, valueEnd - nameEnd - 1);
            // Skips the value's closing tag, whose length is the name plus 3 for "</" and ">".
            pos = valueEnd + name.size() + 3;
        }
        found.push_back(std::move(fields));
        // The next search begins past this element's closing tag.
        at = end + close.size();
    }
    return found;
}

// Group 0 has an empty parent and is named after the document. Every lights XML in these tests
// starts with it.
const std::string RootGroup =
    "<LightGroup><GroupId>0</GroupId><ParentGroupId></ParentGroupId><GroupName>shot.c4d"
    "</GroupName></LightGroup>";

class Lights : public orvel::testing::SceneSendTest {
protected:
    // Each test starts on Renderer26, so messages arrive as lights XML until a test switches.
    void SetUp() override {
        SceneSendTest::SetUp();
        useRenderer(Renderer26);
    }

    // lightsAsJson follows the version: Renderer27 reaches JsonLightsVersion and gets JSON, while
    // Renderer26 gets XML.
    void useRenderer(RendererVersionNumber version) {
        session_.rendererVersion = version;
        session_.lightsAsJson = version >= JsonLightsVersion;
    }

    // The lights XML the next message carries.
    std::string xml() {
        // Takes the next lights XML message, checks that it belongs to the scene, and returns its
        // text as UTF-8.
        const auto message = nextMessage(LIGHTS_XML);
        EXPECT_EQ(message.sceneName, ScenePath);
        return utf8(message.text);
    }
    json lightsJson() { return json::parse(utf8(nextMessage(LIGHTS_JSON).text)); }

    // The point light "Key & Fill" of GUID 26 at (10, 20, 30), brightness 1, white.
    host::BaseObject* keyLight() {
        // GUID 26 is 1A in hex and shows up as LightId 000000000000001A. The ampersand in the name
        // exercises XML escaping.
        host::BaseObject* light = fixture::AddObject(*doc_, host::Olight, "Key & Fill");
        light->SetGUID(26);
        light->SetRelPos({10, 20, 30});
        fixture::SetParams(*light, {{90001, 1.0}, {90000, host::Vector(1, 1, 1)}});
        return light;
    }

    // These read session statistics with std::get, so a missing key or a value of another type
    // throws.
    std::vector<std::string> lightTypes() const {
        return std::get<std::vector<std::string>>(session_.statistics.at("dcclight_type"));
    }
    std::int32_t lightNumber() const {
        return std::get<std::int32_t>(session_.statistics.at("light_number"));
    }
};

TEST_F(Lights, NoLightsSendTheRootGroupAlone) {
    EXPECT_EQ(SyncLights(session_), 0);
    EXPECT_EQ(xml(), "<Root>" + RootGroup + "</Root>");
    EXPECT_TRUE(session_.lights.empty());
    EXPECT_TRUE(session_.lightGroups.empty());
}

TEST_F(Lights, APointLightIsWrittenByteForByte) {
    host::BaseObject* light = keyLight();
    EXPECT_EQ(SyncLights(session_), 1);
    // Position (10, 20, 30) appears as translation 30,10,20, written in the order z, x, y, with
    // matching rotation rows 0,1,0 / 0,0,1 / -1,0,0. Brightness 1 becomes 300, and & is escaped as
    // &amp;.
    EXPECT_EQ(xml(),
              "<Root>" + RootGroup +
                  "<LightSource><UpdateMode>0</UpdateMode><LightId>000000000000001A</LightId>"
                  "<ParentGroupId>0</ParentGroupId><LightName>Key &amp; Fill</LightName>"
                  "<Transform>0,1,0,0.0,0,0,1,0.0,-1,-0,-0,0.0,30,10,20,1.0</Transform>"
                  "<type>0</type><SizeX>0</SizeX><SizeY>0</SizeY><Brightness>300</Brightness>"
                  "</LightSource></Root>");
    EXPECT_EQ(lightTypes(), std::vector<std::string>{"0"});
    // light_number stays 0 on this XML path, although one light was sent.
    EXPECT_EQ(lightNumber(), 0);

    // Raising the brightness to 5000 gives 5000 × 300 = 1.5e+06, written in exponent form.
    fixture::SetParams(*light, {{90001, 5000.0}});
    SyncLights(session_);
    EXPECT_EQ(elementsOf(xml(), "LightSource").at(0).at("Brightness"), "1.5e+06");
}

TEST_F(Lights, ALightWithInstancesGetsAGroupOfItsOwn) {
    host::BaseObject* light = keyLight();
    host::BaseObject* first = fixture::AddInstance(*doc_, "First", light);
    first->SetGUID(27);
    first->SetRelPos({1, 0, 0});
    host::BaseObject* second = fixture::AddInstance(*doc_, "Second", light);
    second->SetGUID(28);
    second->SetRelPos({0, 2, 0});

    // The sync reports 2, while three LightSource elements follow: the light and its two
    // instances. Their group takes id 10000 and the light's name, with the root group 0 as parent.
    EXPECT_EQ(SyncLights(session_), 2);
    const std::string sent = xml();
    const auto groups = elementsOf(sent, "LightGroup");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(
        groups[1],
        (Fields{{"GroupId", "10000"}, {"ParentGroupId", "0"}, {"GroupName", "Key &amp; Fill"}}));
    const auto lights = elementsOf(sent, "LightSource");
    ASSERT_EQ(lights.size(), 3u);
    // Every member keeps the light's rotation, but each instance carries its own position in the
    // z, x, y order: (1, 0, 0) becomes 0,1,0 and (0, 2, 0) becomes 0,0,2. GUIDs 27 and 28 give ids
    // 1B and 1C.
    const std::pair<std::string, std::string> placed[] = {
        {"000000000000001A", "0,1,0,0.0,0,0,1,0.0,-1,-0,-0,0.0,30,10,20,1.0"},
        {"000000000000001B", "0,1,0,0.0,0,0,1,0.0,-1,-0,-0,0.0,0,1,0,1.0"},
        {"000000000000001C", "0,1,0,0.0,0,0,1,0.0,-1,-0,-0,0.0,0,0,2,1.0"},
    };
    for (std::size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lights[i].at("LightId"), placed[i].first);
        EXPECT_EQ(lights[i].at("Transform"), placed[i].second);
        EXPECT_EQ(lights[i].at("ParentGroupId"), "10000");
        EXPECT_EQ(lights[i].at("LightName"), "Key &amp; Fill");
    }
}

TEST_F(Lights, AHiddenLightStillJoinsTheGroupOfItsVisibleInstance) {
    host::BaseObject* light = keyLight();
    // The light is switched off in the editor but is still sent, because its instance is visible.
    // Both elements are in group 10000, and the sync reports 1.
    light->SetEditorMode(host::MODE_OFF);
    fixture::AddInstance(*doc_, "Instance", light);
    EXPECT_EQ(SyncLights(session_), 1);
    const auto lights = elementsOf(xml(), "LightSource");
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].at("LightId"), "000000000000001A");
    EXPECT_EQ(lights[0].at("ParentGroupId"), "10000");
    EXPECT_EQ(lights[1].at("ParentGroupId"), "10000");
}

TEST_F(Lights, TypesSizesAndBrightnessFollowEachLightKind) {
    // In metres, XML sizes are written as set: 200 and 100 stay 200 and 100, and the half-metre
    // case stays 0.5.
    useMetres();
    struct Case {
        const char* name;
        host::Int32 type;
        std::vector<std::pair<host::Int32, host::GeData>> params;
        const char* lightType;
        const char* sizeX;
        const char* sizeY;
        const char* brightness;
    };
    // For Olight the brightness keeps the factor 300, so 1 gives 300 and 0.5 gives 150. The
    // half-metre area case sets no brightness and expects 0, while the Orslight case sets none and
    // expects 300. The Ocoronalight case takes 2 as is. Value 5 in the unknown switch case gives
    // type 0 with no size.
    const Case cases[] = {
        {"area",
         host::Olight,
         {{90002, 8}, {100010, 200.0}, {100011, 100.0}, {90001, 1.0}},
         "3",
         "200",
         "100",
         "300"},
        {"half metre area",
         host::Olight,
         {{90002, 8}, {100010, 0.5}, {100011, 0.5}},
         "3",
         "0.5",
         "0.5",
         "0"},
        {"spot", host::Olight, {{90002, 1}, {100010, 200.0}, {90001, 0.5}}, "1", "0", "0", "150"},
        {"unknown switch", host::Olight, {{90002, 5}, {90001, 1.0}}, "0", "0", "0", "300"},
        {"1032104 area",
         host::Ocoronalight,
         {{6010, 0}, {6032, 50.5}, {6127, 2.0}},
         "3",
         "50.5",
         "0",
         "2"},
        {"1036751 spot", host::Orslight, {{10000, 2}}, "1", "0", "0", "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::BaseObject* light = fixture::AddObject(*doc_, c.type, c.name);
        for (const auto& [id, value] : c.params)
            light->SetParameter(id, value);
        SyncLights(session_);
        const auto lights = elementsOf(xml(), "LightSource");
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_EQ(lights[0].at("type"), c.lightType);
        EXPECT_EQ(lights[0].at("SizeX"), c.sizeX);
        EXPECT_EQ(lights[0].at("SizeY"), c.sizeY);
        EXPECT_EQ(lights[0].at("Brightness"), c.brightness);
        // Each light is removed after its sync, so the next case sends exactly one LightSource.
        light->Remove();
    }
}

TEST_F(Lights, AreaSizesAreInMillimetresFromRenderer27) {
    useMetres();
    // From Renderer27, area sizes go out as JSON in millimetres: 200 × 1000 = 200000 and 0.5 ×
    // 1000 = 500.
    useRenderer(Renderer27);
    host::BaseObject* large = fixture::AddObject(*doc_, host::Olight, "Large");
    fixture::SetParams(*large, {{90002, 8}, {100010, 200.0}, {100011, 100.0}});
    host::BaseObject* small = fixture::AddObject(*doc_, host::Olight, "Small");
    fixture::SetParams(*small, {{90002, 8}, {100010, 0.5}, {100011, 0.5}});
    SyncLights(session_);
    const json lights = lightsJson()["lights"];
    ASSERT_EQ(lights.size(), 2u);
    // Lights are looked up by name, so the test does not depend on their order in the array.
    std::map<std::string, json> byName;
    for (const json& light : lights)
        byName[light["light_name"].get<std::string>()] = light;
    EXPECT_EQ(byName["Large"]["size_x"], 200000.0);
    EXPECT_EQ(byName["Large"]["size_y"], 100000.0);
    EXPECT_EQ(byName["Small"]["size_x"], 500.0);
    EXPECT_EQ(byName["Small"]["size_y"], 500.0);
}

TEST_F(Lights, APowerTagSetsTheBrightnessAndLeavesTheColourUnread) {
    useRenderer(Renderer27);
    host::BaseObject* light = keyLight();
    fixture::SetParams(*light, {{90000, host::Vector(1, 0, 0)}});
    // The tag's value 10 replaces brightness 1 and gives 30. The red colour set on the light is
    // not read, so the sent colour is 1, 1, 1.
    fixture::SetParams(*fixture::AddTag(*light, host::Toctanelight), {{1151, 10.0}});
    SyncLights(session_);
    const json sent = lightsJson()["lights"].at(0);
    EXPECT_EQ(sent["brightness"], 30.0);
    EXPECT_EQ(sent["light_color"], json({1.0, 1.0, 1.0}));
}

TEST_F(Lights, ACloneOfLightsGroupsItsGeneratedLightsOnly) {
    struct Case {
        const char* name;
        host::Int32 childType;
        std::size_t grouped;
    };
    for (const Case& c :
         {Case{"5102 child", host::Olight, 2}, Case{"1036751 child", host::Orslight, 0}}) {
        SCOPED_TRACE(c.name);
        host::BaseObject* cloner = fixture::AddObject(*doc_, host::Ocloner, "Cloner");
        fixture::AddObject(*doc_, c.childType, "Input", cloner)->SetControlObject(true);
        // The cache is a null holding two clones, 100 apart on x and both named Clone, the name
        // every sent light carries.
        auto cache = std::make_unique<host::BaseObject>(host::Onull, "Clones");
        for (int i = 0; i < 2; ++i) {
            auto clone = std::make_unique<host::BaseObject>(c.childType, "Clone");
            clone->SetRelPos({100.0 * i, 0, 0});
            cache->InsertChild(std::move(clone));
        }
        cloner->SetCache(std::move(cache));

        EXPECT_EQ(SyncLights(session_), static_cast<std::int32_t>(c.grouped));
        const std::string sent = xml();
        const auto groups = elementsOf(sent, "LightGroup");
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[1].at("GroupId"), "10000");
        EXPECT_EQ(groups[1].at("GroupName"), "Cloner");
        const auto lights = elementsOf(sent, "LightSource");
        ASSERT_EQ(lights.size(), c.grouped);
        for (const Fields& light : lights) {
            EXPECT_EQ(light.at("ParentGroupId"), "10000");
            EXPECT_EQ(light.at("LightName"), "Clone");
        }
        // Removing the cloner empties the document, so the second case gets group id 10000 again.
        cloner->Remove();
    }
}

TEST_F(Lights, Renderer27GetsLightEntitiesAsJson) {
    useRenderer(Renderer27);
    keyLight();
    EXPECT_EQ(SyncLights(session_), 1);
    const json sent = lightsJson();
    // The groups list holds only the root, with id "0" and the document name, and the model path
    // is the scene path.
    EXPECT_EQ(sent["groups"], json::parse(R"([{"id": "0", "name": "shot.c4d"}])"));
    EXPECT_EQ(sent["model_file_path"], "/scenes/shot.c4d");
    ASSERT_EQ(sent["lights"].size(), 1u);
    const json& light = sent["lights"][0];
    // The entity id is the 16-digit LightId followed by 0, and the path puts that LightId under
    // Lights/. The name is not escaped in JSON.
    EXPECT_EQ(light["id"], "000000000000001A0");
    EXPECT_EQ(light["path"], "Lights/000000000000001A");
    EXPECT_EQ(light["light_name"], "Key & Fill");
    EXPECT_EQ(light["group_id"], "0");
    EXPECT_EQ(light["type"], 0);
    EXPECT_EQ(light["brightness"], 300.0);
    EXPECT_EQ(light["size_x"], 0.0);
    EXPECT_EQ(light["size_y"], 0.0);
    EXPECT_EQ(light["visible_in_reflection"], 1);
    // This is the same transform as in the XML, sent as numbers. White is sent as 255, 255, 255
    // here, unlike the 1, 1, 1 of the power-tag case.
    EXPECT_EQ(light["transform"], json({0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, -0.0, -0.0,
                                        0.0, 30.0, 10.0, 20.0, 1.0}));
    EXPECT_EQ(light["light_color"], json({255.0, 255.0, 255.0}));
    // On this JSON path, light_number counts the one light.
    EXPECT_EQ(lightNumber(), 1);
    EXPECT_EQ(lightTypes(), std::vector<std::string>{"0"});
}

}  // namespace
