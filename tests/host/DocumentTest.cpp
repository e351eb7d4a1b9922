// The object and parameter model: change counts, links, parameters, selections, caches, tags,
// views and the save command.
#include <gtest/gtest.h>

#include "host/Color.h"
#include "host/Plugins.h"
#include "host/SceneFile.h"
#include "host/standin/Documents.h"
#include "host/standin/Fixture.h"
#include "host/standin/Plugins.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;

namespace {

// Each edit raises the count over this mask by one when it touches any flag in the mask. Counts
// are kept per object.
constexpr UInt32 kSyncMask =
    DIRTYFLAGS_MATRIX | DIRTYFLAGS_DATA | DIRTYFLAGS_CACHE | DIRTYFLAGS_DESCRIPTION;  // 0x56

TEST(Document, ChangeCountsRiseOnlyWithTheirEdits) {
    auto doc = fixture::NewDocument();
    PolygonObject* cube = fixture::AddPolygon(*doc, "Cube", fixture::CubeMesh());
    BaseObject* other = fixture::AddObject(*doc, Onull, "Other");
    const UInt32 start = cube->GetDirty(kSyncMask);
    const UInt32 otherStart = other->GetDirty(kSyncMask);

    cube->SetRelPos({1, 2, 3});
    // SetRelPos raises only the matrix count, from zero to one.
    EXPECT_EQ(cube->GetDirty(DIRTYFLAGS_MATRIX), 1u);
    EXPECT_EQ(cube->GetDirty(kSyncMask), start + 1);
    cube->SetPoints(fixture::QuadMesh().points);
    cube->SetParameter(1234, GeData(5));
    // SetPoints and SetParameter add one each, taking the count from start plus one to start plus
    // three.
    EXPECT_EQ(cube->GetDirty(kSyncMask), start + 3);
    cube->SetCache(fixture::MakePolygon("Cache", fixture::QuadMesh()));
    EXPECT_EQ(cube->GetDirty(DIRTYFLAGS_CACHE), 1u);
    cube->SetDirty(DIRTYFLAGS_DATA);
    // SetCache and an explicit SetDirty add one each, so the count is start plus five. The
    // selection count is untouched.
    EXPECT_EQ(cube->GetDirty(kSyncMask), start + 5);
    EXPECT_EQ(cube->GetDirty(DIRTYFLAGS_SELECT), 0u);
    EXPECT_EQ(other->GetDirty(kSyncMask), otherStart);
}

TEST(Document, LinksAreEmptyResolvedOrBroken) {
    auto doc = fixture::NewDocument();
    PolygonObject* target = fixture::AddPolygon(*doc, "Target", fixture::QuadMesh());
    BaseObject* instance = fixture::AddInstance(*doc, "Instance", target);
    BaseObject* empty = fixture::AddInstance(*doc, "Empty", nullptr);

    GeData link = instance->GetParameterData(INSTANCEOBJECT_LINK);
    EXPECT_EQ(link.GetLink(), target);
    EXPECT_FALSE(link.GetBaseLink()->IsBroken());
    // An instance made without a target holds a link that is not set, as opposed to a link that is
    // broken.
    EXPECT_FALSE(empty->GetParameterData(INSTANCEOBJECT_LINK).GetBaseLink()->IsSet());
    empty->SetParameter(INSTANCEOBJECT_LINK, GeData(target));
    EXPECT_EQ(empty->GetParameterData(INSTANCEOBJECT_LINK).GetLink(), target);
    empty->SetParameter(INSTANCEOBJECT_LINK, nullptr);
    EXPECT_FALSE(empty->GetParameterData(INSTANCEOBJECT_LINK).GetBaseLink()->IsSet());

    // Removing the target destroys it. The instance's link stays set but becomes broken, and
    // GetLink resolves to null.
    target->Remove();  // destroyed
    link = instance->GetParameterData(INSTANCEOBJECT_LINK);
    EXPECT_EQ(link.GetLink(), nullptr);
    EXPECT_TRUE(link.GetBaseLink()->IsSet());
    EXPECT_TRUE(link.GetBaseLink()->IsBroken());
}

TEST(Document, MissingThingsReadAsAbsent) {
    auto doc = fixture::NewDocument();
    BaseObject* op = fixture::AddObject(*doc, Olight, "Light");
    GeData out(5);
    // A failed read clears out, even though it started as 5. An empty value then reads as zero and
    // as null links.
    EXPECT_FALSE(op->GetParameter(90002, out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(out.GetInt32(), 0);
    EXPECT_EQ(out.GetLink(), nullptr);
    EXPECT_EQ(out.GetBaseLink(), nullptr);
    EXPECT_EQ(op->GetDataInstance().GetData(2509), nullptr);
    // A missing entry read with a default returns that default.
    EXPECT_EQ(op->GetDataInstance().GetFloat(2551, 0.25), 0.25);
    EXPECT_FALSE(op->FindUniqueID(1055557).has_value());
    EXPECT_EQ(op->GetTag(Ttexture), nullptr);
    EXPECT_EQ(doc->GetActiveBaseDraw(), nullptr);
    EXPECT_EQ(doc->GetActiveRenderData(), nullptr);
    EXPECT_EQ(doc->GetDocPreviewBitmap(), nullptr);
    EXPECT_EQ(doc->SearchObject("Nothing"), nullptr);
    // A value read as another kind converts numbers and reads other kinds as zero.
    EXPECT_EQ(GeData(2.9).GetInt32(), 2);
    EXPECT_TRUE(GeData(Int32{3}).GetBool());
    EXPECT_EQ(GeData("text").GetFloat(), 0.0);
}

TEST(Document, ParametersAndDataContainerAreSeparate) {
    auto doc = fixture::NewDocument();
    BaseMaterial* mat = fixture::AddMaterial(*doc, "Octane", 1029501);
    mat->GetDataInstance().SetInt32(2509, 2510);
    mat->SetParameter(2515, GeData(Vector(0.5, 0.25, 1)));
    EXPECT_EQ(mat->GetDataInstance().GetInt32(2509), 2510);
    // A value written to the data container does not appear as a parameter. The two stores are
    // separate.
    EXPECT_TRUE(mat->GetParameterData(2509).IsEmpty());
    // A second level of VECTOR_Y or VECTOR_Z reads or writes a single component. Writing Z leaves
    // X and Y unchanged.
    EXPECT_EQ(mat->GetParameterData(DescID(2515, VECTOR_Y)).GetFloat(), 0.25);
    mat->SetParameter(DescID(2515, VECTOR_Z), GeData(0.75));
    EXPECT_EQ(mat->GetParameterData(2515).GetVector(), Vector(0.5, 0.25, 0.75));
    // Two-level ids that are not vector components are parameters of their own.
    const DescID nested(DescLevel(1000, 130), DescLevel(10000, 1036765));
    mat->SetParameter(nested, GeData("tex/wood.png"));
    EXPECT_EQ(mat->GetParameterData(nested).GetString(), String("tex/wood.png"));
    // Setting the nested id stores its own value and creates no parameter 1000.
    EXPECT_TRUE(mat->GetParameterData(1000).IsEmpty());
}

TEST(Document, SelectionKeepsOrderWithAndWithoutChildren) {
    auto doc = fixture::NewDocument();
    BaseObject* a = fixture::AddObject(*doc, Onull, "A");
    BaseObject* child = fixture::AddObject(*doc, Onull, "Child", a);
    BaseObject* b = fixture::AddObject(*doc, Onull, "B");
    fixture::Select(*doc, {b, child, a});
    // Selection order is kept rather than document order. Without the children flag, child is left
    // out here because its parent a is also selected.
    EXPECT_EQ(doc->GetActiveObjects(GETACTIVEOBJECTFLAGS_NONE), (std::vector<BaseObject*>{b, a}));
    EXPECT_EQ(doc->GetActiveObjects(GETACTIVEOBJECTFLAGS_CHILDREN),
              (std::vector<BaseObject*>{b, child, a}));
    doc->SetActiveObject(b, SelectionMode::Remove);
    EXPECT_EQ(doc->GetActiveObjects(GETACTIVEOBJECTFLAGS_CHILDREN),
              (std::vector<BaseObject*>{child, a}));
}

TEST(Document, CachesKnowTheirParentAndTopOwner) {
    auto doc = fixture::NewDocument();
    BaseObject* cloner = fixture::AddObject(*doc, Ocloner, "Cloner");
    BaseObject* inner = cloner->SetCache(std::make_unique<BaseObject>(Oinstance, "Inner"));
    BaseObject* deep = inner->SetCache(std::make_unique<BaseObject>(Onull, "Deep"));
    auto* leaf = deep->InsertChild(fixture::MakePolygon("Leaf", fixture::TriangleMesh()));
    // The cache parent is the object whose cache holds the chain. For leaf, a child of deep, that
    // is inner. The top owner is the document object at the outermost end, cloner. Cloner itself
    // has neither.
    EXPECT_EQ(leaf->GetCacheParent(), inner);
    EXPECT_EQ(leaf->GetCacheTopOwner(), cloner);
    EXPECT_EQ(inner->GetCacheTopOwner(), cloner);
    EXPECT_EQ(cloner->GetCacheParent(), nullptr);
    EXPECT_EQ(cloner->GetCacheTopOwner(), nullptr);

    auto* poly = fixture::AddPolygon(*doc, "Bent", fixture::QuadMesh());
    auto* bent = static_cast<PolygonObject*>(
        poly->SetDeformCache(fixture::MakePolygon("Bent cache", fixture::QuadMesh())));
    EXPECT_EQ(poly->GetDeformCache(), bent);
    EXPECT_EQ(bent->GetCacheParent(), poly);
}

TEST(Document, VisibilityFlagsAndDisplayFilter) {
    auto doc = fixture::NewDocument();
    BaseObject* light = fixture::AddObject(*doc, Olight, "Light");
    BaseObject* bend = fixture::AddObject(*doc, 5128, "Bend");
    bend->SetInfo(OBJECT_MODIFIER);
    EXPECT_EQ(light->GetEditorMode(), MODE_UNDEF);
    EXPECT_TRUE(light->IsEnabled());
    light->SetEnabled(false);
    // SetEnabled(false) shows up as a cleared generator flag parameter.
    EXPECT_FALSE(light->GetParameterData(ID_BASEOBJECT_GENERATOR_FLAG).GetBool());
    EXPECT_TRUE(bend->IsDeformer());
    // A filter of 0 passes everything. A filter fails only for an object of the kind it names: the
    // light filter for the light, the deformer filter for the bend.
    EXPECT_TRUE(CheckDisplayFilter(light, 0));
    EXPECT_FALSE(CheckDisplayFilter(light, DISPLAYFILTER_LIGHT));
    EXPECT_TRUE(CheckDisplayFilter(light, DISPLAYFILTER_POLYGON));
    EXPECT_FALSE(CheckDisplayFilter(bend, DISPLAYFILTER_DEFORMER));
}

TEST(Document, TagsKeepTheirOrderAndData) {
    auto doc = fixture::NewDocument();
    BaseMaterial* red = fixture::AddMaterial(*doc, "Red");
    BaseMaterial* blue = fixture::AddMaterial(*doc, "Blue");
    PolygonObject* cube = fixture::AddPolygon(*doc, "Cube", fixture::CubeMesh(2.0));
    CornerTag* uvw = fixture::AddUVWTag(*cube);
    TextureTag* first = fixture::AddTextureTag(*cube, red);
    fixture::AddSelectionTag(*cube, "Top", {0, 1, 2, 5});
    TextureTag* second =
        fixture::AddTextureTag(*cube, blue, {.offsetU = 0.5, .lengthV = 2.0, .restriction = "Top"});
    fixture::AddTextureTag(*cube, nullptr);

    EXPECT_EQ(cube->GetTag(Ttexture), first);
    // GetTag(type, n) returns the nth tag of that type in the order the tags were added.
    EXPECT_EQ(cube->GetTag(Ttexture, 1), second);
    // The third texture tag, added with no material, is the last tag on the object.
    EXPECT_EQ(cube->GetTag(Ttexture, 2)->GetNext(), nullptr);
    EXPECT_EQ(static_cast<TextureTag*>(cube->GetTag(Ttexture, 2))->GetMaterial(), nullptr);
    EXPECT_EQ(second->GetMaterial(), blue);
    EXPECT_EQ(second->GetObject(), cube);
    EXPECT_EQ(second->GetDocument(), doc.get());
    EXPECT_EQ(first->GetParameterData(TEXTURETAG_LENGTH_U).GetFloat(), 1.0);
    EXPECT_EQ(second->GetParameterData(TEXTURETAG_OFFSET_U).GetFloat(), 0.5);
    EXPECT_EQ(second->GetParameterData(TEXTURETAG_RESTRICTION).GetString(), String("Top"));
    // The UVW tag has one entry per cube polygon, six in all. Index 6 is past the end and reads as
    // zero vectors.
    EXPECT_EQ(uvw->GetDataCount(), 6);
    EXPECT_EQ(uvw->Get(0).b, Vector(-1, -1, 0));  // point 2 is (-1, 1, -1)
    EXPECT_EQ(uvw->Get(6).a, Vector());

    auto* selection = static_cast<SelectionTag*>(cube->GetTag(Tpolygonselection));
    const auto ranges = selection->GetBaseSelect()->GetRanges();
    ASSERT_EQ(ranges.size(), 2u);
    // The selected polygons 0, 1, 2 and 5 are stored as the inclusive ranges 0 to 2 and 5 to 5.
    EXPECT_EQ(ranges[0], (BaseSelect::Range{0, 2}));
    EXPECT_EQ(ranges[1], (BaseSelect::Range{5, 5}));
}

TEST(Document, MaterialsHoldChannelsShadersAndLayers) {
    auto doc = fixture::NewDocument();
    BaseMaterial* mat = fixture::AddMaterial(*doc, "Wood");
    BaseShader* bitmap = fixture::AddChannelShader(*mat, CHANNEL_COLOR, Xbitmap);
    bitmap->SetParameter(1000, GeData(Filename("tex/wood.png")));
    const Int32 layer = mat->AddReflectionLayer();
    mat->SetChannelState(CHANNEL_REFLECTION, true);
    mat->SetParameter(layer + 16, GeData(Int32{2}));
    // Adding a channel shader turns its channel on. The bump channel stays off by default.
    EXPECT_TRUE(mat->GetChannelState(CHANNEL_COLOR));
    EXPECT_FALSE(mat->GetChannelState(CHANNEL_BUMP));
    EXPECT_EQ(mat->GetChannelShader(CHANNEL_COLOR), bitmap);
    EXPECT_EQ(mat->GetChannelShader(CHANNEL_ALPHA), nullptr);
    EXPECT_EQ(mat->GetReflectionLayerCount(), 1);
    EXPECT_EQ(mat->GetReflectionLayerDataId(0), layer);
    // Asking for a layer that does not exist returns 0.
    EXPECT_EQ(mat->GetReflectionLayerDataId(1), 0);
    EXPECT_EQ(mat->GetParameterData(layer + 16).GetInt32(), 2);
    EXPECT_EQ(mat->GetFirstShader(), bitmap);
    EXPECT_EQ(bitmap->GetParameterData(1000).GetFilename().GetFile().GetString(),
              String("wood.png"));
}

TEST(Document, DefaultsAndViewCamera) {
    auto doc = fixture::NewDocument("/scenes/shot.c4d");
    // A document's file is split into its folder path and its file name.
    EXPECT_EQ(doc->GetDocumentPath(), Filename("/scenes"));
    EXPECT_EQ(doc->GetDocumentName(), Filename("shot.c4d"));
    EXPECT_EQ(doc->GetUnitScale(), (UnitScaleData{1.0, Unit::Centimetre}));
    doc->SetUnitScale(2.5, Unit::Metre);
    EXPECT_EQ(
        doc->GetParameterData(DescID(DescLevel(DOCUMENT_DOCUNIT, DTYPE_UNITSCALE))).GetUnitScale(),
        (UnitScaleData{2.5, Unit::Metre}));
    EXPECT_EQ(doc->GetFps(), 30);
    GeData unit;
    // RemoveParameter succeeds only while the parameter exists. After removal it can no longer be
    // read.
    EXPECT_TRUE(doc->RemoveParameter(DOCUMENT_DOCUNIT));
    EXPECT_FALSE(doc->GetParameter(DescID(DescLevel(DOCUMENT_DOCUNIT, DTYPE_UNITSCALE)), unit));
    EXPECT_FALSE(doc->RemoveParameter(DOCUMENT_DOCUNIT));

    BaseDraw* view = fixture::AddView(*doc);
    // With no scene camera set, the view reports its editor camera.
    EXPECT_EQ(view->GetSceneCamera(doc.get()), view->GetEditorCamera());
    CameraObject* cam = fixture::AddCamera(*doc, "Cam");
    view->SetSceneCamera(cam);
    EXPECT_EQ(view->GetSceneCamera(doc.get()), cam);
    EXPECT_EQ(cam->GetAperture(), 36.0);
    RenderData* rd = fixture::AddRenderData(*doc, 1920, 1080);
    // The added render data becomes the document's active render data.
    EXPECT_EQ(doc->GetActiveRenderData()->GetParameterData(RDATA_YRES).GetInt32(), 1080);
    EXPECT_EQ(rd->GetParameterData(RDATA_XRES).GetInt32(), 1920);
}

TEST(Fixture, GridIsQuadsRowByRowOverItsPoints) {
    const fixture::Mesh grid = fixture::GridMesh(3, 2, 10.0);
    // Three by two cells give 4 × 3 = 12 points and 3 × 2 = 6 quads.
    ASSERT_EQ(grid.points.size(), 12u);
    ASSERT_EQ(grid.polygons.size(), 6u);
    // Points run row by row, four to a row, so index 5 is row 1, column 1, at (10, 0, 10).
    EXPECT_EQ(grid.points[5], Vector(10, 0, 10));
    // Quad c starts at point c and goes through c+4 in the next row, then c+5, then c+1. Quad 5
    // starts at point 6, giving 6, 10, 11, 7.
    EXPECT_EQ(grid.polygons[0], CPolygon(0, 4, 5, 1));
    EXPECT_EQ(grid.polygons[5], CPolygon(6, 10, 11, 7));
    EXPECT_TRUE(fixture::GridMesh(0, 5).polygons.empty());
}

TEST(Document, ActiveDocumentIsClearedWhenItGoes) {
    auto doc = fixture::NewDocument();
    SetActiveDocument(doc.get());
    EXPECT_EQ(GetActiveDocument(), doc.get());
    // Destroying the document clears the active document, which leaves the save command disabled.
    doc.reset();
    EXPECT_EQ(GetActiveDocument(), nullptr);
    EXPECT_FALSE(IsCommandEnabled(COMMAND_SAVE_DOCUMENT));
}

TEST(SaveCommand, WritesTheDocumentFileWhenEnabled) {
    // Tests without the fixture reset the shared host state themselves. They also clear the active
    // document at the end, so later tests are not affected.
    ResetHostState();
    const auto folder = orvel::testing::makeTempFolder("save");
    auto doc = fixture::NewDocument(Filename(folder / "scene.c4d"));
    fixture::AddPolygon(*doc, "Cube", fixture::CubeMesh());
    SetActiveDocument(doc.get());
    EXPECT_TRUE(IsCommandEnabled(COMMAND_SAVE_DOCUMENT));
    // The save writes to the document's own path, and loading the file back finds the cube.
    EXPECT_TRUE(CallCommand(COMMAND_SAVE_DOCUMENT));
    auto loaded = LoadDocument(Filename(folder / "scene.c4d"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->SearchObject("Cube"), nullptr);

    SetCommandEnabled(COMMAND_SAVE_DOCUMENT, false);
    EXPECT_FALSE(IsCommandEnabled(COMMAND_SAVE_DOCUMENT));
    EXPECT_FALSE(CallCommand(COMMAND_SAVE_DOCUMENT));
    SetCommandEnabled(COMMAND_SAVE_DOCUMENT, true);
    SetActiveDocument(nullptr);
}

TEST(SaveCommand, UnsavedDocumentAsksForAFile) {
    ResetHostState();
    const auto folder = orvel::testing::makeTempFolder("unsaved");
    auto doc = fixture::NewDocument();
    SetActiveDocument(doc.get());
    // With no active path and no scripted file selection, the file dialog counts as cancelled.
    EXPECT_FALSE(CallCommand(COMMAND_SAVE_DOCUMENT));  // the file dialog was cancelled
    ScriptFileSelection(Filename(folder / "picked.txt"));
    EXPECT_TRUE(CallCommand(COMMAND_SAVE_DOCUMENT));
    EXPECT_EQ(doc->GetDocumentPath(), Filename(folder));
    // The picked file's suffix is replaced, so picked.txt is saved as picked.c4d, and the document
    // takes that folder and name.
    EXPECT_EQ(doc->GetDocumentName(), Filename("picked.c4d"));
    EXPECT_TRUE(FileExists(Filename(folder / "picked.c4d")));
    // Both calls opened a file dialog, the cancelled one and the scripted one.
    EXPECT_EQ(RecordedDialogs().size(), 2u);
    SetActiveDocument(nullptr);
}

}  // namespace

namespace {

TEST(Color, TemperatureRunsFromWarmToBlue) {
    const Vector warm = ColorTemperatureToRGB(2000.0, 0);
    const Vector white = ColorTemperatureToRGB(6600.0, 0);
    const Vector blue = ColorTemperatureToRGB(15000.0, 0);
    EXPECT_EQ(warm.x, 1.0);
    EXPECT_LT(warm.z, warm.y);
    EXPECT_NEAR(white.x, 1.0, 0.01);
    EXPECT_NEAR(white.y, 1.0, 0.02);
    EXPECT_NEAR(white.z, 1.0, 0.01);
    EXPECT_LT(blue.x, blue.z);
    // Zero, negative and very large temperatures all give channels within 0 to 1.
    for (Float k : {0.0, -5.0, 1e9}) {
        const Vector c = ColorTemperatureToRGB(k, 0);
        for (Float v : {c.x, c.y, c.z}) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
}

TEST(StatusBar, RecordsTextPercentAndSpinner) {
    ResetHostState();
    StatusSetText("Load Model: Cube");
    StatusSetBar(45);
    StatusSetSpin();
    EXPECT_EQ(StatusText(), String("Load Model: Cube"));
    EXPECT_EQ(StatusPercent(), 45);
    EXPECT_TRUE(StatusSpun());
    StatusClear();
    EXPECT_TRUE(StatusText().IsEmpty());
    // After StatusClear, the status bar reports an empty text, a percent of -1 and no spinner.
    EXPECT_EQ(StatusPercent(), -1);
    EXPECT_FALSE(StatusSpun());
}

}  // namespace
