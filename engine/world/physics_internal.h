#pragma once

// The running physics system behind velko::Physics. Folder-private: the only header that
// includes Bullet, and only engine/world/physics*.cpp include it.
//
// Bullet's body frame is the centre of mass. Engine poses are the shape's origin, which may
// sit off the centre of mass (a collider fitted to off-centre mesh bounds, a hull's
// centroid); every body keeps the transform from its entity's frame to its body frame.

#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/physics_impacts.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velko {

class Mesh;

// Broad-phase groups: static bodies meet only dynamic ones, kinematic bodies only dynamic
// ones, dynamic bodies everything. Queries (rays, the character) use the default group and
// see all of them.
inline constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
inline constexpr int kGroupStatic = btBroadphaseProxy::StaticFilter;
inline constexpr int kGroupKinematic = btBroadphaseProxy::KinematicFilter;

// Bodies beyond this many are not made (a level cannot make the system grow without bound).
inline constexpr size_t kMaxBodies = 65536;
// Shape density, kg per cubic metre, when a RigidBody gives no mass.
inline constexpr float kDensity = 600.0f;

// A triangle-mesh collider made once per mesh and run; the arrays stay alive for Bullet.
struct MeshCollider {
    std::vector<btScalar> vertices;  // welded positions, xyz
    std::vector<int> indices;        // three per kept triangle
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    std::unique_ptr<btTriangleInfoMap> edgeInfo;  // internal-edge data against seam bumps
};

// A built collision shape before it becomes a body.
struct BuiltShape {
    btCollisionShape* shape = nullptr;        // owned by PhysicsState::shapes or a MeshCollider
    bool isMesh = false;                      // triangle mesh (possibly scaled)
    btTransform comLocal = btTransform::getIdentity();  // entity frame -> body frame
    float volume = 0.0f;                      // m^3, for the mass from density
    btVector3 unitInertia{0, 0, 0};           // principal inertia per kg (diagonal)
    int pointCount = 0;                       // hull input points
};

// World with the kinematic drive done by the engine: bodies get their new pose and velocity
// before the character moves (so it can stand on them), not again inside the step.
class VelkoDynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void saveKinematicState(btScalar) override {}
};

// The character's own state (engine/world/physics_character.cpp).
struct CharacterState {
    enum class Ground { OnGround, OnSteepGround, NotSupported, InAir };

    std::unique_ptr<btCapsuleShape> shape;
    std::unique_ptr<btCapsuleShape> queryShape;     // shrunk by the padding, for sweeps
    std::unique_ptr<btCollisionObject> probe;       // carries `shape` for contact tests
    float radius = 0.3f;
    float halfHeight = 0.6f;                        // cylinder part
    btVector3 position{0, 0, 0};                    // bottom of the capsule
    btVector3 velocity{0, 0, 0};
    Ground ground = Ground::InAir;
    btVector3 groundNormal{0, 1, 0};
    btVector3 groundVelocity{0, 0, 0};
    const btCollisionObject* groundObject = nullptr;
    btVector3 groundPoint{0, 0, 0};
};

struct PhysicsState {
    struct Body {
        Entity entity = kNoEntity;
        std::unique_ptr<btRigidBody> body;
        RigidBody::Type kind = RigidBody::Type::Static;
        btTransform comLocal = btTransform::getIdentity();
        bool isMesh = false;
        int pointCount = 0;
        const MeshCollider* mesh = nullptr;  // triangle data for ray normals
        bool removed = false;  // taken out of the world (its pose stopped being a number)
    };

    // Declared before the world so that the world dies first.
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<VelkoDynamicsWorld> world;

    // Pose each kinematic body takes in the current sub-step (scratch, keeps its capacity).
    struct KinematicTarget {
        size_t body = 0;  // index into bodies
        btTransform pose;
    };

    ImpactList impacts;  // filled by the contact-started callback
    std::vector<std::unique_ptr<btCollisionShape>> shapes;            // every non-mesh shape
    std::map<const Mesh*, std::unique_ptr<MeshCollider>> meshShapes;  // null = failed
    std::vector<Body> bodies;  // creation order; removed and deleted before the shapes
    std::vector<KinematicTarget> kinematicTargets;

    std::unique_ptr<CharacterState> character;
    Vec3 desiredVelocity{0.0f, 0.0f, 0.0f};
    bool jump = false;
    float jumpSpeed = 5.5f;
    float accumulator = 0.0f;  // seconds not yet stepped
};

// --- Conversions ---
inline btVector3 toBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 toVec3(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }
inline btQuaternion toBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat toQuat(const btQuaternion& q) { return Quat{q.x(), q.y(), q.z(), q.w()}; }

// --- Shapes (engine/world/physics_shapes.cpp) ---

// Collision shape of a candidate from its RigidBody (or none), its mesh (or none), its
// motion kind and the absolute world scale. False when no shape can be made.
[[nodiscard]] bool buildShape(PhysicsState& state, const RigidBody* rb, const Mesh* mesh,
                RigidBody::Type kind, Vec3 scale, BuiltShape& out);
// Triangle-mesh collider of a mesh, made once per run (failures cached as null). Logs
// "Physics: mesh collider failed: %s" when the welded triangles all collapse.
MeshCollider* meshCollider(PhysicsState& state, const Mesh* mesh);

}  // namespace velko
