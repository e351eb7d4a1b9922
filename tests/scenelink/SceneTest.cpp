// Scenes: flags, hash and the written order byte for byte, and hostile input: a table of edits
// to one serialised scene with their outcomes, and every truncation of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Scene.h"
#include "ms/Serialization.h"
#include "orvel/testing/AllocationWatch.h"

namespace {

using namespace scenelink_testing;
using orvel::testing::AllocationWatch;

// Checks the scene model's wire form and how it holds up against bad input. Serialize writes a
// hash, a flags word recomputed from what the scene holds, the settings, and then the lists the
// flags announce. Deserialize must read that back from both stream kinds to the same bytes. One
// rich scene, built once by tamperScene, is the base for the hostile-input tests: TamperScene::at
// finds a field by a unique text beside it, and kCounts and the edit table use those offsets. Each
// case reads the edited or truncated bytes through readInto and then runs expectNoEmptyEntries on
// the result.
std::string serialized(ms::Scene& scene) {
    return written([&](std::ostream& os) { scene.serialize(os); });
}

template <class T>
std::string serializedItem(const T& item) {
    return written([&](std::ostream& os) { item.serialize(os); });
}

std::string word(std::uint32_t value) {
    return written([&](std::ostream& os) { ms::write(os, value); });
}

// The 20 bytes are an all-zero 8-byte hash, a flags word of 1 (HasSettings, which serialize sets
// even for an empty scene), settings mode 0, and scale 1.0f in the float spelling the golden tests
// use. No list counts follow, because the flags announce no lists.
TEST(Scene, EmptySceneIs20Bytes) {
    auto scene = ms::Scene::create();
    EXPECT_EQ(serialized(*scene),
              hex("00 00 00 00 00 00 00 00  01 00 00 00  00 00 00 00  00 00 80 3f"));
    EXPECT_EQ(scene->flags, ms::Scene::HasSettings);
}

TEST(Scene, SecondaryEntitiesAreWrittenAndReadBeforeProperties) {
    auto scene = ms::Scene::create();
    scene->flags = 0x80 | ms::Scene::HasAssets;  // a stale bit goes, a higher bit stays
    scene->settings = {ms::SceneSettings::ZUp, 0.01f};
    auto property = ms::PropertyInfo::create();
    property->name = "DCC_CONFIG";
    property->setString("{}", 2);
    scene->properties.push_back(property);
    auto secondary = ms::Transform::create();
    secondary->path = "/second";
    scene->secondaryEntities.push_back(secondary);

    const std::string bytes = serialized(*scene);
    // With HasSettings worth 1, 0xE1 is the kept 0x80 plus HasSettings plus 0x60. HasAssets was
    // dropped because the asset list is empty, so serialize rewrites the flags rather than only
    // adding bits.
    EXPECT_EQ(scene->flags, 0xE1u);
    // The order traced here is: 8 zero bytes of hash (transforms and properties add nothing to
    // it), flags, mode 02 for ZUp, then the scale word. Then comes a count of 1 and the secondary
    // entity, then a count of 1 and the property. No entity count appears for the empty entity
    // list.
    EXPECT_EQ(bytes, hex("00 00 00 00 00 00 00 00  e1 00 00 00  02 00 00 00") + word(0x3c23d70a) +
                         word(1) + serializedItem(*secondary) + word(1) +
                         serializedItem(*property));

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        auto read = ms::Scene::create();
        read->deserialize(*in);
        EXPECT_EQ(read->flags, 0xE1u);
        EXPECT_EQ(read->settings.mode, ms::SceneSettings::ZUp);
        ASSERT_EQ(read->secondaryEntities.size(), 1u);
        EXPECT_EQ(read->secondaryEntities[0]->path, "/second");
        ASSERT_EQ(read->properties.size(), 1u);
        EXPECT_EQ(read->properties[0]->name, "DCC_CONFIG");
        EXPECT_TRUE(read->entities.empty());
        // The borrowing and the copying reader must both rebuild a scene that writes these exact
        // bytes again.
        EXPECT_EQ(serialized(*read), bytes);
    }
}

TEST(Scene, HashSumsAssetsEntitiesAndInstances) {
    auto scene = ms::Scene::create();
    scene->entities.push_back(ms::Transform::create());
    scene->secondaryEntities.push_back(ms::Transform::create());
    scene->constraints.push_back(ms::AimConstraint::create());
    scene->properties.push_back(ms::PropertyInfo::create());
    EXPECT_EQ(scene->hash(), 0u) << "transforms, constraints and properties hash to 0";
    // Only assets and instance records add to the hash, so these four objects leave the leading 8
    // written bytes zero.
    EXPECT_EQ(serialized(*scene).substr(0, 8), std::string(8, '\0'));

    auto material = ms::Material::create();
    material->intValue = 5;
    material->setParam(ms::Variant("map", "abcd", 4));
    scene->assets.push_back(material);
    EXPECT_EQ(scene->hash(), material->checksum());

    auto file = ms::FileAsset::create();
    file->data.assign("0123456789ab", 12);
    scene->assets.push_back(file);
    auto instance = ms::InstanceInfo::create();
    instance->hash = 7;
    scene->instanceInfos.push_back(instance);
    // The hash is a plain sum: the material checksum, plus the file hash, plus the instance's
    // stored hash field 7, with no term for lists or counts.
    EXPECT_EQ(scene->hash(), material->checksum() + file->hash() + 7);
}

TEST(Scene, SettingsStayWhenTheirBitIsClear) {
    auto scene = ms::Scene::create();
    // These are twelve bytes: a zero hash and a flags word of 0. With HasSettings clear no
    // settings are read, so the stream may end here and the scene keeps its default mode 0 and
    // scale 1.
    scene->deserialize(*openStream(StreamKind::Plain, hex("00 00 00 00 00 00 00 00  00 00 00 00")));
    EXPECT_EQ(scene->settings.mode, 0);
    EXPECT_EQ(scene->settings.scale, 1.0f);
    EXPECT_EQ(scene->flags, 0u);
}

// One scene with every kind of record; edits find their place through the texts it holds.
struct TamperScene {
    // The whole serialised scene, shared read-only by every tamper test; each edit works on its
    // own copy.
    std::string bytes;
    std::size_t propertiesCount = 0;  // the last list's count

    // The check fails the test when the marker is absent or occurs twice, so an edit placed
    // relative to it cannot land on a second copy of the text.
    std::size_t at(std::string_view marker) const {
        const std::size_t pos = bytes.find(marker);
        EXPECT_NE(pos, std::string::npos) << marker;
        EXPECT_EQ(bytes.find(marker, pos + 1), std::string::npos) << marker << " is not unique";
        return pos;
    }
};

const TamperScene& tamperScene() {
    // A function-local static, so the scene is serialised once on first use and every test sees
    // the same bytes. Each record carries distinct texts chosen so that kCounts and the edit table
    // can locate the fields next to them.
    static const TamperScene built = [] {
        auto scene = ms::Scene::create();

        auto material = ms::Material::create();
        material->name = "MaterialName";
        material->textValue = "mat_text";
        material->setParam(ms::Variant("diffuse", "PARAMVAL", 8));
        material->setParam(ms::Variant("map", "tex.png", 8));
        material->namedFlags = {{"flagname", true}, {"other", false}};
        scene->assets.push_back(material);
        auto file = ms::FileAsset::create();
        file->name = "file";
        file->data.assign("FILE89abcdef", 12);
        scene->assets.push_back(file);

        auto transform = ms::Transform::create();
        transform->path = "/tamper_node";
        transform->position = {123.5f, 0, 0};
        transform->referencePath = "/ref_target";
        transform->variants.emplace_back("label", "vvvv", 4);
        transform->variants.emplace_back("other", "wwww", 4);
        transform->updateDataFlags();
        scene->entities.push_back(transform);

        auto parent = ms::ParentConstraint::create();
        parent->path = "/constrained";
        parent->sourcePaths = {"/source_path"};
        parent->sourceRecords.push_back(ms::ParentSourceRecord{{1, 2, 3, 4, 5, 6, 7}});
        scene->constraints.push_back(parent);

        auto instance = ms::InstanceInfo::create();
        instance->text0 = "inst_text0";
        instance->text1 = "inst_text1";
        instance->matrices.push_back(mu::Matrix4x4::identity());
        scene->instanceInfos.push_back(instance);

        auto property = ms::PropertyInfo::create();
        property->name = "DCC_CONFIG";
        property->setString("{\"k\":1}", 7);
        scene->properties.push_back(property);

        auto secondary = ms::Transform::create();
        secondary->path = "/secondary";
        secondary->updateDataFlags();
        scene->secondaryEntities.push_back(secondary);

        TamperScene s{serialized(*scene)};
        // The property list is written last, so its count word sits just before the property's
        // bytes: total size, minus the property's serialised size, minus the 4-byte count.
        s.propertiesCount = s.bytes.size() - serializedItem(*property).size() - 4;
        return s;
    }();
    return built;
}

using Place = std::size_t (*)(const TamperScene&);

// The counts and lengths of the scene, each found from a text next to it.
const struct {
    // Strings are written as a 4-byte length followed by the text padded to a multiple of 4, which
    // gives the offsets below. assets sits at 20, after the 8-byte hash and three 4-byte words.
    // mat_text has 8 characters, so the count right after it is at +8. /ref_target has 11
    // characters and inst_text1 has 10, and both are padded to 12, hence +12. The length word sits
    // 4 bytes before each text, as with the entity path at -4.
    const char* name;
    Place place;
} kCounts[] = {
    {"assets", [](const TamperScene&) -> std::size_t { return 20; }},
    {"material parameters", [](const TamperScene& s) { return s.at("mat_text") + 8; }},
    {"material flags", [](const TamperScene& s) { return s.at("flagname") - 8; }},
    {"file bytes", [](const TamperScene& s) { return s.at("FILE89abcdef") - 4; }},
    {"entities", [](const TamperScene& s) { return s.at("/tamper_node") - 20; }},
    {"entity path", [](const TamperScene& s) { return s.at("/tamper_node") - 4; }},
    {"transform variants", [](const TamperScene& s) { return s.at("/ref_target") + 12; }},
    {"constraints", [](const TamperScene& s) { return s.at("/constrained") - 12; }},
    {"constraint sources", [](const TamperScene& s) { return s.at("/constrained") + 12; }},
    {"parent records", [](const TamperScene& s) { return s.at("/source_path") + 12; }},
    {"instances", [](const TamperScene& s) { return s.at("inst_text0") - 8; }},
    {"instance matrices", [](const TamperScene& s) { return s.at("inst_text1") + 12; }},
    {"secondary entities", [](const TamperScene& s) { return s.at("/secondary") - 20; }},
    {"properties", [](const TamperScene& s) { return s.propertiesCount; }},
};

// The message deserialize throws when the stored hash differs from the one computed from what it
// read.
constexpr const char* kHash = "[SceneLink] scene hash doesn't match";

// Overwrites 4 bytes in place with the little-endian spelling that ms::write produces, so the
// total length stays unchanged.
void putWord(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes.replace(at, 4, word(value));
}

// Every scene list holds objects only, whatever the reader left behind.
void expectNoEmptyEntries(const ms::Scene& scene) {
    // Applied to every list, since a failed read may stop partway through any of them.
    const auto check = [](const auto& list) {
        for (const auto& item : list)
            EXPECT_NE(item, nullptr);
    };
    check(scene.assets);
    check(scene.entities);
    check(scene.constraints);
    check(scene.instanceInfos);
    check(scene.properties);
    check(scene.secondaryEntities);
}

// Reads bytes into a scene; the stream stays with the result, as what was read may view it.
struct Reading {
    std::unique_ptr<std::istream> in;
    std::string error;  // "" when the scene reads
};

// Catches only std::runtime_error and keeps its text for comparison; any other exception escapes
// and fails the test. The scene is left as the failed read made it, so the caller can inspect what
// remains.
Reading readInto(StreamKind kind, const std::string& bytes, ms::Scene& scene) {
    Reading reading{openStream(kind, bytes), ""};
    try {
        scene.deserialize(*reading.in);
    } catch (const std::runtime_error& e) {
        reading.error = e.what();
    }
    return reading;
}

TEST(SceneTamper, EachEditHasItsOutcome) {
    const TamperScene& s = tamperScene();
    // The outcomes: bytes covered by the hash (the file's last byte, a parameter's text) give
    // kHash. A transform position, which adds nothing to the hash, reads quietly. An unknown type
    // code makes the matching factory fail. A raised final count runs past the end of the stream.
    // A flag byte of 2 still reads, because any non-zero bool byte is true.
    const struct {
        const char* name;
        void (*apply)(const TamperScene&, std::string&);
        const char* error;  // "" when the scene reads
    } cases[] = {
        {"file asset's last byte",
         [](const TamperScene& t, std::string& b) { b[t.at("FILE89abcdef") + 11] ^= 0x40; }, kHash},
        {"file asset's first word",
         [](const TamperScene& t, std::string& b) { b[t.at("FILE89abcdef") + 2] ^= 0x40; }, ""},
        {"parameter's first word",
         [](const TamperScene& t, std::string& b) { b[t.at("PARAMVAL") + 1] ^= 0x40; }, kHash},
        {"transform position",
         [](const TamperScene& t, std::string& b) { b[t.at("/tamper_node") + 18] ^= 0x40; }, ""},
        {"entity code 7",
         [](const TamperScene& t, std::string& b) { putWord(b, t.at("/tamper_node") - 16, 7); },
         "Entity::create() failed"},
        {"secondary entity code 7",
         [](const TamperScene& t, std::string& b) { putWord(b, t.at("/secondary") - 16, 7); },
         "Entity::create() failed"},
        {"asset code 6",
         [](const TamperScene& t, std::string& b) { putWord(b, t.at("MaterialName") - 8, 6); },
         "Asset::create() failed"},
        {"constraint code 7",
         [](const TamperScene& t, std::string& b) { putWord(b, t.at("/constrained") - 8, 7); },
         "Constraint::create() failed"},
        {"last list's count raised by one",
         [](const TamperScene& t, std::string& b) { putWord(b, t.propertiesCount, 2); },
         "[SceneLink] stream ended early"},
        {"named flag's byte 1 -> 2",
         [](const TamperScene& t, std::string& b) {
             // flagname has 8 characters and needs no padding, so the flag's single byte follows
             // the text directly. It must be 1 before the edit, or the case would not test
             // anything.
             char& flag = b[t.at("flagname") + 8];
             ASSERT_EQ(flag, 1);
             flag = 2;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = s.bytes;
        c.apply(s, bytes);
        // Guards against an edit that changed nothing, which would only test the untouched scene
        // again.
        ASSERT_NE(bytes, s.bytes);
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            auto scene = ms::Scene::create();
            // Both stream kinds must end with the same error text. No list may hold a null entry,
            // wherever the failure came.
            EXPECT_EQ(readInto(kind, bytes, *scene).error, c.error);
            expectNoEmptyEntries(*scene);
        }
    }
}

TEST(SceneTamper, UntouchedSceneReadsAndFlagByteTwoReadsAsSet) {
    const TamperScene& s = tamperScene();
    std::string bytes = s.bytes;
    // This is the same byte the edit table's last case changes, here set outright to 2.
    bytes[s.at("flagname") + 8] = 2;
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto scene = ms::Scene::create();
        // Both reads go into one scene object. Since the edited read serialises back to the
        // original bytes, the second read must replace what the first left rather than append to
        // it.
        const Reading untouched = readInto(kind, s.bytes, *scene);
        ASSERT_EQ(untouched.error, "");
        EXPECT_EQ(serialized(*scene), s.bytes);

        const Reading edited = readInto(kind, bytes, *scene);
        ASSERT_EQ(edited.error, "");
        const auto& material = static_cast<const ms::Material&>(*scene->assets[0]);
        EXPECT_TRUE(material.namedFlags[0].enabled);
        EXPECT_EQ(serialized(*scene), s.bytes) << "written back as 1";
    }
}

TEST(SceneTamper, CountsOfAllOnesAreRefusedWithoutALargeAllocation) {
    const TamperScene& s = tamperScene();
    for (const auto& count : kCounts) {
        SCOPED_TRACE(count.name);
        std::string bytes = s.bytes;
        // Each count or length in turn becomes 0xFFFFFFFF. The reader must refuse it with an
        // error, and it must never request 1 MiB or more in one allocation, so no buffer is sized
        // straight from the count.
        putWord(bytes, count.place(s), 0xFFFFFFFF);
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            auto scene = ms::Scene::create();
            const AllocationWatch watch;
            EXPECT_NE(readInto(kind, bytes, *scene).error, "");
            // largestRequest is empty when nothing was allocated, and that case needs no bound.
            if (const auto largest = watch.largestRequest()) {
                EXPECT_LT(*largest, std::size_t{1} << 20);
            }
            expectNoEmptyEntries(*scene);
        }
    }
}

TEST(SceneTamper, EveryTruncationIsAnErrorAndLeavesNoEmptyEntry) {
    const TamperScene& s = tamperScene();
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        // Every proper prefix, from no bytes up to all but the last byte, must fail; the full
        // length is left out because it reads.
        for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            auto scene = ms::Scene::create();
            EXPECT_NE(readInto(kind, s.bytes.substr(0, cut), *scene).error, "");
            expectNoEmptyEntries(*scene);
            // A cut inside a variant must not leave a half-read variant with an empty name in the
            // list.
            for (const auto& entity : scene->entities) {
                for (const auto& variant : static_cast<const ms::Transform&>(*entity).variants)
                    EXPECT_FALSE(variant.name.empty()) << "only whole variants are kept";
            }
        }
    }
}

}  // namespace
