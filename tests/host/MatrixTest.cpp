// Matrices through object hierarchies and caches, and the heading-pitch-bank conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/standin/Fixture.h"

using namespace host;

namespace {

// Angles in these tests are in radians.
constexpr Float kPi = std::numbers::pi;

// Each component is compared within an absolute tolerance, so rounding from sines and cosines does
// not fail the checks.
void expectNear(const Vector& a, const Vector& b, Float eps = 1e-12) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Two matrices match when their offsets and all three axes match within the tolerance.
void expectNear(const Matrix& a, const Matrix& b, Float eps = 1e-12) {
    expectNear(a.off, b.off, eps);
    expectNear(a.v1, b.v1, eps);
    expectNear(a.v2, b.v2, eps);
    expectNear(a.v3, b.v3, eps);
}

TEST(Matrix, GlobalMatrixComposesThroughThreeLevels) {
    auto doc = fixture::NewDocument();
    BaseObject* root = fixture::AddObject(*doc, Onull, "Root");
    BaseObject* mid = fixture::AddObject(*doc, Onull, "Mid", root);
    BaseObject* leaf = fixture::AddObject(*doc, Onull, "Leaf", mid);
    root->SetRelPos({10, 0, 0});
    root->SetRelRot({kPi / 2, 0, 0});  // heading 90 degrees: local z points along +x
    mid->SetRelPos({0, 5, 0});
    mid->SetRelScale({2, 2, 2});
    leaf->SetRelPos({0, 0, 1});

    // leaf origin: mid maps (0,0,1) to (0,5,2); root turns (0,5,2) to (2,5,0) and moves it.
    expectNear(leaf->GetMg().off, {12, 5, 0});
    // Mid's scale of 2 makes the z axis (0,0,2), and root's 90 degree heading turns it to (2,0,0);
    // the x axis (2,0,0) turns to (0,0,-2).
    expectNear(leaf->GetMg().v3, {2, 0, 0});
    expectNear(leaf->GetMg().v1, {0, 0, -2});
    // The point (1,0,0) lands at the offset plus the x axis: (12,5,0) + (0,0,-2).
    expectNear(leaf->GetMg() * Vector(1, 0, 0), {12, 5, -2});

    // Setting a global matrix stores the matching local one.
    Matrix target;
    target.off = {1, 2, 3};
    leaf->SetMg(target);
    expectNear(leaf->GetMg(), target);
    // Mid's global origin is (10,5,0), so the target (1,2,3) lies at (-9,-3,3) from it; along
    // mid's axes of length 2 that is 3·-2/4 = -1.5 on x (0,0,-2), -3·2/4 = -1.5 on y and -9·2/4 =
    // -4.5 on z (2,0,0).
    expectNear(leaf->GetMl().off, {-1.5, -1.5, -4.5}, 1e-12);
}

TEST(Matrix, CacheObjectsArePlacedRelativeToTheirGenerator) {
    auto doc = fixture::NewDocument();
    BaseObject* generator = fixture::AddObject(*doc, Ocloner, "Cloner");
    generator->SetRelPos({0, 100, 0});
    BaseObject* cacheRoot = generator->SetCache(std::make_unique<BaseObject>(Onull, "Cache"));
    auto* clone = cacheRoot->InsertChild(fixture::MakePolygon("Clone", fixture::QuadMesh()));
    clone->SetRelPos({5, 0, 0});
    // With the cache root at its default origin, the clone's (5,0,0) adds to the generator's
    // (0,100,0).
    expectNear(clone->GetMg().off, {5, 100, 0});
    // An object in a cache reports its generator as cache parent, a generator outside any cache
    // reports none, and the clone reaches the generator's document.
    EXPECT_EQ(clone->GetCacheParent(), generator);
    EXPECT_EQ(generator->GetCacheParent(), nullptr);
    EXPECT_EQ(clone->GetDocument(), doc.get());
}

TEST(Matrix, InverseUndoesTheTransformAndSingularGivesIdentity) {
    Matrix m = HPBToMatrix({0.3, -0.4, 1.2});
    // Stretching one axis and adding an offset makes the inverse undo scale and translation as
    // well as rotation.
    m.v2 = m.v2 * 3.0;
    m.off = {4, -5, 6};
    expectNear(Invert(m) * m, Matrix{});
    Matrix singular;
    singular.v3 = {0, 0, 0};
    singular.off = {1, 1, 1};
    // A zero axis makes the matrix singular; Invert then gives the identity exactly, dropping the
    // offset as well.
    EXPECT_EQ(Invert(singular), Matrix{});
}

TEST(Rotation, AxesFollowHeadingPitchAndBank) {
    // A heading of 90 degrees turns the z axis to +x, pitch turns it toward -y or +y, and bank
    // turns the x axis to +y.
    expectNear(HPBToMatrix({kPi / 2, 0, 0}).v3, {1, 0, 0});
    expectNear(HPBToMatrix({0, -kPi / 2, 0}).v3, {0, -1, 0});  // looking down
    expectNear(HPBToMatrix({0, kPi / 2, 0}).v3, {0, 1, 0});
    expectNear(HPBToMatrix({0, 0, kPi / 2}).v1, {0, 1, 0});
}

TEST(Rotation, AnglesRoundTripExactlyInsideTheirRanges) {
    // Pitch stays strictly inside ±pi/2 (1.5707 and 1.5707963 lie just below it) while heading and
    // bank reach ±pi, so each case has a single answer.
    const Float cases[][3] = {
        {0, 0, 0},        {0.5, 0.25, -0.75},   {-3.0, 1.5, 3.1},     {kPi, 0.1, -kPi / 3},
        {1.0, -1.2, 2.0}, {-kPi / 2, 0.7, kPi}, {2.5, -1.5707, -0.3}, {0.1, 1.5707963, 0.2},
    };
    for (const auto& c : cases) {
        const Vector hpb(c[0], c[1], c[2]);
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        // Converting to a matrix and back gives the same three angles within 1e-9.
        expectNear(MatrixToHPB(HPBToMatrix(hpb)), hpb, 1e-9);
        // Scaled axes read the same angles.
        Matrix scaled = HPBToMatrix(hpb);
        scaled.v1 = scaled.v1 * 3.0;
        scaled.v3 = scaled.v3 * 0.5;
        // Axis lengths of 3 and 0.5 leave the angles read unchanged.
        expectNear(MatrixToHPB(scaled), hpb, 1e-9);
    }
}

TEST(Rotation, PolesKeepTheMatrix) {
    // At pitch ±pi/2 heading and bank turn about the same axis; the angles read back put bank at
    // exactly 0 and fold its turn into heading.
    for (Float pitch : {kPi / 2, -kPi / 2}) {
        for (Float heading : {0.0, 0.8, -2.0}) {
            for (Float bank : {0.0, 0.6, -1.1}) {
                const Matrix m = HPBToMatrix({heading, pitch, bank});
                const Vector back = MatrixToHPB(m);
                EXPECT_NEAR(back.y, pitch, 1e-12);
                EXPECT_EQ(back.z, 0.0);
                // The returned angles still rebuild the same matrix, but heading equals the one
                // given only when bank was 0.
                expectNear(HPBToMatrix(back), m, 1e-12);
                if (bank == 0.0) {
                    EXPECT_NEAR(back.x, heading, 1e-12);
                }
            }
        }
    }
}

TEST(Rotation, RotationParametersDriveTheMatrix) {
    auto doc = fixture::NewDocument();
    CameraObject* cam = fixture::AddCamera(*doc, "Cam");
    cam->SetParameter(DescID(ID_BASEOBJECT_REL_ROTATION, VECTOR_Y), GeData(-kPi / 2));
    // Setting the y component through its DescID changes only pitch, and reads back exactly.
    EXPECT_EQ(cam->GetRelRot().y, -kPi / 2);
    expectNear(cam->GetMg().v3, {0, -1, 0});
    cam->SetParameter(DescID(ID_BASEOBJECT_REL_POSITION, VECTOR_Z), GeData(7.0));
    // The other two position components stay 0 when only z is set.
    EXPECT_EQ(cam->GetParameterData(ID_BASEOBJECT_REL_POSITION).GetVector(), Vector(0, 0, 7));
    // A matrix set directly reports its angles.
    Matrix m = HPBToMatrix({0.4, 0.2, 0.0});
    cam->SetMl(m);
    // A local matrix set directly is read back as the angles it was built from.
    expectNear(cam->GetRelRot(), {0.4, 0.2, 0.0});
}

}  // namespace
