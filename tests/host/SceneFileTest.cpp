// The text form of documents: save and reload keep the scene, unique-id records and links;
// malformed files are refused with a reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <numbers>

#include "host/Plugins.h"
#include "host/SceneFile.h"
#include "host/standin/Documents.h"
#include "host/standin/Fixture.h"
#include "orvel/testing/NotAFile.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;

namespace {

// Id under which the unique-id records below are stored.
constexpr Int32 kPluginId = 1055557;

// Saves to a fresh temporary folder and loads the file back; EXPECT is used instead of ASSERT
// because gtest's ASSERT macros only work in functions returning void, so a failed load comes back
// as null for the caller to assert on.
std::unique_ptr<BaseDocument> saveAndReload(BaseDocument& doc) {
    const auto folder = orvel::testing::makeTempFolder("scene");
    const Filename file(folder / "scene.c4d");
    EXPECT_TRUE(SaveDocument(&doc, file));
    std::string error;
    auto loaded = LoadDocument(file, &error);
    EXPECT_NE(loaded, nullptr) << error;
    if (loaded) {
        // A loaded document splits its file name into the folder as its path and the bare name.
        EXPECT_EQ(loaded->GetDocumentPath(), Filename(folder));
        EXPECT_EQ(loaded->GetDocumentName(), Filename("scene.c4d"));
    }
    return loaded;
}

TEST(SceneFile, UniqueIdRecordsSurviveSaveAndReload) {
    auto doc = fixture::NewDocument();
    const std::string label = "shot.c4d[1A2B]";
    // Records are passed as bytes with a count, so the label is given with its explicit size.
    doc->AddUniqueID(kPluginId, label.data(), static_cast<Int64>(label.size()));
    BaseMaterial* mat = fixture::AddMaterial(*doc, "Wood");
    // The length 8 keeps the embedded zero byte and the 0xff byte, both of which must come back
    // byte for byte.
    const std::string binary("ex\0port\xff", 8);
    mat->AddUniqueID(kPluginId, binary.data(), static_cast<Int64>(binary.size()));
    // A second id on the same material is kept apart from the first.
    mat->AddUniqueID(7, "x", 1);

    auto loaded = saveAndReload(*doc);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->FindUniqueID(kPluginId), label);
    EXPECT_EQ(loaded->GetFirstMaterial()->FindUniqueID(kPluginId), binary);
    EXPECT_EQ(loaded->GetFirstMaterial()->FindUniqueID(7), std::string("x"));
}

TEST(SceneFile, SceneRoundTripsWithLinksAndData) {
    auto doc = fixture::NewDocument();
    doc->SetUnitScale(1.0, Unit::Metre);
    // The frame rate is 25, so the maximum time below is frame 20 at that rate.
    fixture::SetTimeRange(*doc, 25, 10, 20);
    fixture::AddRenderData(*doc, 800, 600);
    // The 64 by 48 preview is checked after reload by its height.
    doc->SetDocPreviewBitmap(std::make_unique<BaseBitmap>(64, 48));
    BaseMaterial* mat = fixture::AddMaterial(*doc, "Wood");
    BaseShader* bitmap = fixture::AddChannelShader(*mat, CHANNEL_COLOR, Xbitmap);
    bitmap->SetParameter(1000, GeData(Filename("tex/wood.png")));
    // The reflection layer parameter links to the bitmap shader, and after reload it must point at
    // the loaded shader, not the original.
    mat->SetParameter(mat->AddReflectionLayer() + 40, GeData(bitmap));
    mat->GetDataInstance().SetFloat(2551, 1.5);

    // A name with non-ASCII letters checks that the text form keeps it unchanged.
    PolygonObject* cube = fixture::AddPolygon(*doc, "Würfel 立方体", fixture::CubeMesh(2.0));
    cube->SetGUID(0x0123456789ABCDEFULL);
    cube->SetRelRot({0.5, -0.25, 0.125});
    cube->SetPhongNormals(std::vector<Vector>(24, Vector(0, 1, 0)));
    fixture::AddUVWTag(*cube);
    // The selection {1, 2, 4} reads back as two ranges, 1 to 2 and 4 alone.
    fixture::AddSelectionTag(*cube, "Top", {1, 2, 4});
    // The texture tag is restricted to the "Top" selection and offset by 0.25 in U.
    fixture::AddTextureTag(*cube, mat, {.offsetU = 0.25, .restriction = "Top"});
    BaseObject* group = fixture::AddObject(*doc, Onull, "Group");
    BaseObject* instance = fixture::AddInstance(*doc, "Instance", cube, group);
    instance->SetEditorMode(MODE_OFF);
    // The link to Gone is made while it exists and Gone is removed before saving, so the reloaded
    // link must read as broken.
    BaseObject* gone = fixture::AddObject(*doc, Onull, "Gone");
    fixture::AddInstance(*doc, "Broken", gone);
    gone->Remove();
    BaseObject* cloner = fixture::AddObject(*doc, Ocloner, "Cloner");
    cloner->SetParameter(1025, GeData(Int32{1}));
    // The cache with its control object is saved too and must keep the cloner as cache parent
    // after reload.
    BaseObject* cache = cloner->SetCache(std::make_unique<BaseObject>(Onull, "Cache"));
    cache->InsertChild(fixture::MakePolygon("Clone", fixture::TriangleMesh()))
        ->SetControlObject(true);
    CameraObject* cam = fixture::AddCamera(*doc, "Cam", group);
    // Two keys at frames 10 and 20 at 25 frames per second; the reloaded curve must start at frame
    // 10.
    fixture::AddTrack(*cam, DescID(ID_BASEOBJECT_REL_POSITION, VECTOR_X), {{10, 1.0}, {20, 3.0}},
                      25);
    fixture::AddView(*doc, cam)->SetDisplayFilter(DISPLAYFILTER_LIGHT);
    // The selection order, camera then cube, must come back in the same order.
    fixture::Select(*doc, {cam, cube});

    auto loaded = saveAndReload(*doc);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetUnitScale(), (UnitScaleData{1.0, Unit::Metre}));
    EXPECT_EQ(loaded->GetFps(), 25);
    EXPECT_EQ(loaded->GetMaxTime(), BaseTime::FromFrame(20, 25));
    EXPECT_EQ(loaded->GetActiveRenderData()->GetParameterData(RDATA_XRES).GetInt32(), 800);
    ASSERT_NE(loaded->GetDocPreviewBitmap(), nullptr);
    EXPECT_EQ(loaded->GetDocPreviewBitmap()->GetBh(), 48);

    // Top-level objects keep their order, so the cube added first is the first object and the
    // group follows it.
    auto* lcube = dynamic_cast<PolygonObject*>(loaded->GetFirstObject());
    ASSERT_NE(lcube, nullptr);
    EXPECT_EQ(lcube->GetName(), String("Würfel 立方体"));
    EXPECT_EQ(lcube->GetGUID(), 0x0123456789ABCDEFULL);
    // Points, polygons, matrix and rotation are compared with the original cube rather than with
    // fixed values.
    EXPECT_EQ(lcube->Points(), cube->Points());
    EXPECT_EQ(lcube->Polygons(), cube->Polygons());
    EXPECT_EQ(lcube->GetPhongNormals().size(), 24u);
    EXPECT_EQ(lcube->GetMl(), cube->GetMl());
    EXPECT_EQ(lcube->GetRelRot(), cube->GetRelRot());
    auto* uvw = static_cast<CornerTag*>(lcube->GetTag(Tuvw));
    EXPECT_EQ(uvw->Get(3).c, static_cast<CornerTag*>(cube->GetTag(Tuvw))->Get(3).c);
    EXPECT_EQ(static_cast<SelectionTag*>(lcube->GetTag(Tpolygonselection))
                  ->GetBaseSelect()
                  ->GetRanges()
                  .size(),
              2u);
    auto* tag = static_cast<TextureTag*>(lcube->GetTag(Ttexture));
    BaseMaterial* lmat = loaded->GetFirstMaterial();
    EXPECT_EQ(tag->GetMaterial(), lmat);
    EXPECT_EQ(tag->GetParameterData(TEXTURETAG_OFFSET_U).GetFloat(), 0.25);
    EXPECT_EQ(lmat->GetDataInstance().GetFloat(2551), 1.5);
    BaseShader* lbitmap = lmat->GetChannelShader(CHANNEL_COLOR);
    ASSERT_NE(lbitmap, nullptr);
    EXPECT_EQ(lbitmap, lmat->GetFirstShader());
    EXPECT_EQ(lmat->GetParameterData(lmat->GetReflectionLayerDataId(0) + 40).GetLink(), lbitmap);

    BaseObject* lgroup = lcube->GetNext();
    // The instance was added to the group before the camera, so it is the group's first child.
    BaseObject* linstance = lgroup->GetDown();
    // The instance link resolves to the reloaded cube.
    EXPECT_EQ(linstance->GetParameterData(INSTANCEOBJECT_LINK).GetLink(), lcube);
    EXPECT_EQ(linstance->GetEditorMode(), MODE_OFF);
    BaseObject* lbroken = loaded->SearchObject("Broken");
    EXPECT_TRUE(lbroken->GetParameterData(INSTANCEOBJECT_LINK).GetBaseLink()->IsBroken());
    BaseObject* lcloner = loaded->SearchObject("Cloner");
    EXPECT_EQ(lcloner->GetParameterData(1025).GetInt32(), 1);
    ASSERT_NE(lcloner->GetCache(), nullptr);
    EXPECT_TRUE(lcloner->GetCache()->GetDown()->IsControlObject());
    EXPECT_EQ(lcloner->GetCache()->GetDown()->GetCacheParent(), lcloner);

    BaseObject* lcam = loaded->SearchObject("Cam");
    EXPECT_NE(dynamic_cast<CameraObject*>(lcam), nullptr);
    // The view's camera is resolved to the camera in the loaded document.
    EXPECT_EQ(loaded->GetActiveBaseDraw()->GetSceneCamera(loaded.get()), lcam);
    EXPECT_EQ(loaded->GetActiveBaseDraw()->GetDisplayFilter(), DISPLAYFILTER_LIGHT);
    CTrack* track = lcam->FindCTrack(DescID(ID_BASEOBJECT_REL_POSITION, VECTOR_X));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetCurve()->GetKeyCount(), 2);
    EXPECT_EQ(track->GetCurve()->GetStartTime(), BaseTime::FromFrame(10, 25));
    EXPECT_EQ(loaded->GetActiveObjects(GETACTIVEOBJECTFLAGS_NONE),
              (std::vector<BaseObject*>{lcam, lcube}));
}

TEST(SceneFile, MalformedTextIsRefusedWithAReason) {
    // Each text must be refused: empty, not JSON, another format, an object without type, a matrix
    // of two numbers, a colour parameter given a number, a unique-id record the reader does not
    // take, and a point of two components.
    const char* cases[] = {
        "",
        "{not json",
        R"({"format": "something else"})",
        R"({"format": "orvel-host-scene", "objects": [{"name": "no type"}]})",
        R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "matrix": [1, 2]}]})",
        R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "params":
            [{"id": [1], "type": "colour", "value": 1}]}]})",
        R"({"format": "orvel-host-scene", "document": {"uniqueIds": {"1": "ABC"}}})",
        R"({"format": "orvel-host-scene", "objects": [{"type": 5100, "points": [[1, 2]]}]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_EQ(DocumentFromText(text, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // A missing file is refused with a reason rather than giving an empty document.
    EXPECT_EQ(LoadDocument(Filename("/nonexistent/scene.c4d"), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Hostile or damaged files: each is refused with a reason naming what is wrong, never a crash,
// an undefined conversion or a run-away.
TEST(SceneFile, HostileValuesAreRefusedWithAReason) {
    // Parameter ids of zero or three numbers, object types that are huge, 2^32, fractional or
    // text, values that do not fit their kind, and polygon corners naming no existing point (1
    // with one point, 3 with three, -1) are each refused.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "params":
            [{"id": [], "type": "int", "value": 1}]}]})",
         "parameter id"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "params":
            [{"id": [1, 2, 3], "type": "int", "value": 1}]}]})",
         "parameter id"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 1e30}]})", "object type"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 4294967296}]})", "object type"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140.5}]})", "object type"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": "5140"}]})", "object type"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "params":
            [{"id": [1], "type": "int", "value": -1e300}]}]})",
         "int value"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "params":
            [{"id": [1], "type": "string", "value": 5}]}]})",
         "string value"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "children": {}}]})",
         "\"children\" is not an array"},
        {R"({"format": "orvel-host-scene", "objects": [5140]})", "not an object"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5100, "points": [[0, 0, 0]],
            "polygons": [[0, 0, 1]]}]})",
         "point index is out of range"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5100, "points": [[0, 0, 0],
            [1, 0, 0], [0, 1, 0]], "polygons": [[0, 1, 2, 3]]}]})",
         "point index is out of range"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5100, "points": [[0, 0, 0],
            [1, 0, 0], [0, 1, 0]], "polygons": [[-1, 1, 2]]}]})",
         "point index is out of range"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "selected": -1}]})",
         "\"selected\""},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "guid": "G"}]})", "GUID"},
        {R"({"format": "orvel-host-scene", "objects": [{"type": 5140, "tags": [{"type": 5673,
            "selection": [2147483647]}]}]})",
         "selected index"},
        {R"({"format": "orvel-host-scene", "view": {"displayFilter": 1.5}})", "displayFilter"},
        {R"([1, 2])", "not a host scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(DocumentFromText(c.text, &error), nullptr);
        // Only the reason must occur in the error, so the error may add context around it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A chain of objects each the only child of the one before.
std::string nestedObjects(int depth) {
    // For depth 2 the text is {"format": "orvel-host-scene", "objects": [{"type": 5140,
    // "children": [{"type": 5140, "children": []}]}]}.
    std::string text = R"({"format": "orvel-host-scene", "objects": [)";
    for (int i = 0; i < depth; ++i)
        text += R"({"type": 5140, "children": [)";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text + "]}";
}

TEST(SceneFile, NestingIsBoundedAndCheapUpToTheBound) {
    std::string error;
    // 1000 levels are accepted, and since each is the only child of the one above, walking GetDown
    // counts them.
    auto deep = DocumentFromText(nestedObjects(1000), &error);
    ASSERT_NE(deep, nullptr) << error;
    int levels = 0;
    for (BaseObject* op = deep->GetFirstObject(); op != nullptr; op = op->GetDown())
        ++levels;
    EXPECT_EQ(levels, 1000);

    // One level more is refused with the bound named in the reason.
    EXPECT_EQ(DocumentFromText(nestedObjects(1001), &error), nullptr);
    EXPECT_NE(error.find("nested deeper than 1000"), std::string::npos) << error;
    // Arrays nested far deeper than any scene are refused while parsing.
    const std::string arrays = R"({"format": "orvel-host-scene", "x": )" + std::string(10000, '[') +
                               std::string(10000, ']') + "}";
    EXPECT_EQ(DocumentFromText(arrays, &error), nullptr);
    EXPECT_NE(error.find("nested deeper than"), std::string::npos) << error;
    // 10000 object levels are refused as well.
    EXPECT_EQ(DocumentFromText(nestedObjects(10000), &error), nullptr);
}

TEST(SceneFile, DocumentThatIsNotAFileIsRefusedAtOnce) {
    const auto file = orvel::testing::makeTempFolder("scene") / "scene.c4d";
    // Each kind of non-file entry is planted at the same path in turn, and each must fail with
    // "cannot open".
    for (const auto kind : orvel::testing::EveryNotAFile) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        orvel::testing::plantNotAFile(file, kind);
        std::string error;
        EXPECT_EQ(LoadDocument(Filename(file), &error), nullptr);
        EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    }
}

// A document named from the working folder lies where the host sees it: its path is whole.
TEST(SceneFile, DocumentNamedRelativelyGetsItsWholePath) {
    const auto folder = orvel::testing::makeTempFolder("relative");
    std::filesystem::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", folder / "scene.c4d");
    const auto previous = std::filesystem::current_path();
    // Changes the working directory so that the bare name is resolved inside the folder.
    std::filesystem::current_path(folder);
    std::string error;
    auto doc = LoadDocument(Filename(std::filesystem::path("scene.c4d")), &error);
    // Restores the working directory before any ASSERT, which would leave the test early and keep
    // the changed folder for later tests.
    std::filesystem::current_path(previous);
    ASSERT_NE(doc, nullptr) << error;
    EXPECT_TRUE(doc->GetDocumentPath().ToPath().is_absolute());
    // equivalent compares the folders by identity, so two spellings of the same path still match.
    EXPECT_TRUE(std::filesystem::equivalent(doc->GetDocumentPath().ToPath(), folder));
    EXPECT_EQ(doc->GetDocumentName().GetString().ToUtf8(), "scene.c4d");

    EXPECT_EQ(LoadDocument(Filename(folder / "absent.c4d"), &error), nullptr);
    // A missing file gets its own reason, unlike the "cannot open" of entries that are not files.
    EXPECT_NE(error.find("there is no such file"), std::string::npos) << error;
}

TEST(SceneFile, SampleSceneLoads) {
    std::string error;
    auto doc = LoadDocument(Filename(ORVEL_HOST_SAMPLES "/sample_scene.c4d"), &error);
    ASSERT_NE(doc, nullptr) << error;
    EXPECT_TRUE(doc->GetDocumentName().CheckSuffix("c4d"));
    // The sample scene must hold a polygon object named Plane whose texture tag has a material,
    // and an instance linking it.
    auto* plane = dynamic_cast<PolygonObject*>(doc->SearchObject("Plane"));
    ASSERT_NE(plane, nullptr);
    auto* tag = static_cast<TextureTag*>(plane->GetTag(Ttexture));
    ASSERT_NE(tag, nullptr);
    EXPECT_NE(tag->GetMaterial(), nullptr);
    BaseObject* instance = doc->SearchObject("Plane instance");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetParameterData(INSTANCEOBJECT_LINK).GetLink(), plane);
    ASSERT_NE(doc->GetActiveBaseDraw(), nullptr);
    // The active view's camera must be a camera object.
    EXPECT_NE(dynamic_cast<CameraObject*>(doc->GetActiveBaseDraw()->GetSceneCamera(doc.get())),
              nullptr);
    ASSERT_NE(doc->GetDocPreviewBitmap(), nullptr);
    EXPECT_EQ(doc->GetDocPreviewBitmap()->GetBt(), 32);  // a picture with pixels
}

TEST(SceneFile, LoadFileMakesTheDocumentActiveOrChangesNothing) {
    auto doc = fixture::NewDocument();
    fixture::AddPolygon(*doc, "Cube", fixture::CubeMesh(100.0));
    const auto folder = orvel::testing::makeTempFolder("load");
    // The colon and space in the name must survive saving and loading.
    const Filename file(folder / "shot: one.c4d");
    ASSERT_TRUE(SaveDocument(doc.get(), file));
    SetActiveDocument(doc.get());

    // Missing, empty and broken files each fail without making anything active or adding to the
    // loaded list.
    EXPECT_FALSE(LoadFile(Filename(folder / "missing.c4d")));
    EXPECT_FALSE(LoadFile(Filename()));
    orvel::testing::writeFile(folder / "broken.c4d", "{not a document");
    EXPECT_FALSE(LoadFile(Filename(folder / "broken.c4d")));
    EXPECT_EQ(GetActiveDocument(), doc.get());
    EXPECT_TRUE(LoadedDocuments().empty());

    // A successful load adds the document to the list and makes it the active one.
    ASSERT_TRUE(LoadFile(file));
    ASSERT_EQ(LoadedDocuments().size(), 1u);
    BaseDocument* loaded = GetActiveDocument();
    EXPECT_EQ(loaded, LoadedDocuments()[0]);
    EXPECT_EQ(loaded->GetDocumentName(), Filename("shot: one.c4d"));
    ASSERT_NE(loaded->GetFirstObject(), nullptr);
    EXPECT_EQ(loaded->GetFirstObject()->GetName(), String("Cube"));

    // Closing the loaded documents also clears the active one.
    CloseLoadedDocuments();
    EXPECT_EQ(GetActiveDocument(), nullptr);
    EXPECT_TRUE(LoadedDocuments().empty());
}

}  // namespace

TEST(SceneFile, PreviewPixelsTravelAsPngBytes) {
    auto doc = fixture::NewDocument();
    auto picture = std::make_unique<BaseBitmap>();
    ASSERT_EQ(picture->Init(3, 2), IMAGERESULT::OK);
    for (Int32 y = 0; y < 2; ++y) {
        for (Int32 x = 0; x < 3; ++x)
            picture->SetPixel(x, y, 80 * x, 200 * y, 255 - x - y);
    }
    doc->SetDocPreviewBitmap(std::move(picture));

    const std::string text = DocumentToText(*doc);
    // The PNG signature opens the bytes.
    EXPECT_NE(text.find(R"("png": "89504E470D0A1A0A)"), std::string::npos) << text;
    std::string error;
    auto loaded = DocumentFromText(text, &error);
    ASSERT_NE(loaded, nullptr) << error;
    const BaseBitmap* shown = loaded->GetDocPreviewBitmap();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetBt(), 32);
    ASSERT_EQ(shown->GetBw(), 3);
    ASSERT_EQ(shown->GetBh(), 2);
    for (Int32 y = 0; y < 2; ++y) {
        for (Int32 x = 0; x < 3; ++x) {
            UInt16 r = 0, g = 0, b = 0;
            // GetPixel writes 16-bit channels, which are compared as ints with the values set
            // above.
            shown->GetPixel(x, y, &r, &g, &b);
            EXPECT_EQ((std::vector<int>{r, g, b}),
                      (std::vector<int>{80 * x, 200 * y, 255 - x - y}));
        }
    }

    // Bytes that are not a PNG, or a PNG of another size than the preview's, are refused.
    std::string resized = text;
    // "width": 3 is ten characters; the declared width becomes 4 while the PNG stays 3 wide.
    resized.replace(resized.find(R"("width": 3)"), 10, R"("width": 4)");
    const std::string png = text.substr(text.find(R"("png": ")"));
    const std::string notPng = text.substr(0, text.find(R"("png": ")")) + R"("png": "00AB")" +
                               png.substr(png.find('"', 7) + 1);
    const std::string notHex = text.substr(0, text.find(R"("png": ")")) + R"("png": "PNG")" +
                               png.substr(png.find('"', 7) + 1);
    // A header claiming far more pixels than its bytes can hold is refused before it is
    // allocated.
    std::string huge = text;
    // Skips the eight characters of "png": " to reach the first hex digit.
    const std::size_t at = huge.find(R"("png": ")") + 8;
    std::string header;
    // The first 33 bytes are the 8-byte PNG signature and then the IHDR chunk: 4 bytes of length,
    // 4 of type, 13 of data and 4 of CRC.
    for (std::size_t i = 0; i < 33; ++i)
        header.push_back(static_cast<char>(std::stoi(huge.substr(at + 2 * i, 2), nullptr, 16)));
    // In PNG the width starts at byte 16 and the height at 20, each four bytes with the most
    // significant first.
    for (const std::size_t field : {16u, 20u}) {
        header[field] = 0;
        header[field + 1] = 0;
        header[field + 2] = 0x75;  // 30000
        header[field + 3] = 0x30;
    }
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(header.data()) + 12, 17);  // "IHDR" and its data
    for (int i = 0; i < 4; ++i)
        header[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    static const char* digits = "0123456789ABCDEF";
    // Writes the bytes back as upper-case hex in place; each byte stays two characters, so the
    // rest of the text keeps its position.
    for (std::size_t i = 0; i < header.size(); ++i) {
        huge[at + 2 * i] = digits[static_cast<unsigned char>(header[i]) >> 4];
        huge[at + 2 * i + 1] = digits[static_cast<unsigned char>(header[i]) & 15];
    }
    // The declared size is raised to match, so the document and the PNG agree and only the pixel
    // count set against the few bytes present is left to refuse it.
    huge.replace(huge.find(R"("width": 3)"), 10, R"("width": 30000)");
    huge.replace(huge.find(R"("height": 2)"), 11, R"("height": 30000)");
    // Each bad text must be refused with some reason.
    for (const std::string& bad : {resized, notPng, notHex, huge}) {
        EXPECT_EQ(DocumentFromText(bad, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(DocumentFromText(resized, &error), nullptr);
    // The resized text must name the preview PNG in its reason.
    EXPECT_NE(error.find("preview PNG"), std::string::npos) << error;
}
