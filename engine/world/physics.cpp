// The physics world of a scene on Bullet: bodies from entities, the fixed step with its
// kinematic drive and write-back, impacts, ray casts and read-back of shapes.
//
// Sections: Library callbacks, Start and clear, Step, Queries.

#include "engine/world/physics.h"

#include "engine/world/physics_internal.h"
#include "engine/world/scene.h"
#include "engine/world/transform_math.h"
#include "engine/core/log.h"

#include <BulletCollision/CollisionShapes/btConvexPolyhedron.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace velko {

namespace {

// Turns a scene's entities into Bullet bodies, advances them in fixed sub-steps and answers ray
// and body queries. start() builds a fresh PhysicsState that holds the Bullet world, its helpers,
// the shapes and one record per body; the other methods work through that state, and before
// start() or after clear() they return empty results or do nothing. In step() poses flow both
// ways: kinematic bodies follow their entities before each sub-step, and entities follow their
// dynamic bodies once the sub-steps are done. Bullet's callbacks are global, so they find their
// state again through the user pointer that start() puts on each body.
constexpr float kSubStep = 1.0f / 60.0f;

bool finiteBt(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
constexpr float kMaxAccumulated = 4.0f / 60.0f;  // four sub-steps; the rest of a slow frame is dropped
// Most entities motionKind() visits on the way to the root, the candidate itself included, so a
// parent chain that loops back on itself still ends.
constexpr int kMaxAncestors = 64;

// --- Library callbacks ---

Vec3 linearVelocity(const btCollisionObject* o) {
    const btRigidBody* b = btRigidBody::upcast(o);
    return b != nullptr ? toVec3(b->getLinearVelocity()) : Vec3{};
}

// The first point of a new manifold, before the solver runs: the closing speed is the
// pre-impact one. Bullet calls this from its own step on the calling thread; the list still
// locks, so the main-thread rules hold whatever threads the library uses.
void onContactStarted(btPersistentManifold* const& manifold) {
    const btCollisionObject* a = manifold->getBody0();
    const btCollisionObject* b = manifold->getBody1();
    auto* state = static_cast<PhysicsState*>(a->getUserPointer());
    // Either side alone may lack a user pointer, so the second is asked when the first has none;
    // with none on both sides there is no list to record into.
    if (state == nullptr) state = static_cast<PhysicsState*>(b->getUserPointer());
    if (state == nullptr || manifold->getNumContacts() == 0) return;
    const btManifoldPoint& p = manifold->getContactPoint(0);
    state->impacts.record(linearVelocity(a), linearVelocity(b), toVec3(p.m_normalWorldOnB),
                          toVec3(p.getPositionWorldOnA()));
}

// Triangle-mesh bodies ask for this: contacts on a seam between two triangles take the
// neighbours into account, so a body sliding over a flat mesh does not bump on its edges.
bool onContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int partId0, int index0,
                    const btCollisionObjectWrapper* w1, int partId1, int index1) {
    // start() sets this flag on mesh bodies only. The adjusting call wants the mesh side first,
    // with the part and triangle index of that same side, hence the swapped arguments in the
    // second branch.
    if (w0->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK)
        btAdjustInternalEdgeContacts(cp, w0, w1, partId0, index0);
    else if (w1->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK)
        btAdjustInternalEdgeContacts(cp, w1, w0, partId1, index1);
    return true;
}

// Geometric mean of the two frictions: 0.4 against 0.9 gives sqrt(0.36) = 0.6. The lower bound of
// 0 keeps a negative product out of the square root, which would return NaN and carry it into the
// solver.
btScalar combineFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return std::sqrt(std::max(btScalar(0), a->getFriction() * b->getFriction()));
}

// The bouncier side decides. start() gives bodies without a RigidBody a restitution of 0, so a
// product would stop a ball with bounce 0.8 dead on plain level geometry; the maximum keeps its
// 0.8.
btScalar combineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return std::max(a->getRestitution(), b->getRestitution());
}

// These hooks are variables of the library, shared by every physics world in the process, so one
// installation serves however many Physics objects are started.
void installCallbacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        gContactStartedCallback = onContactStarted;
        gContactAddedCallback = onContactAdded;
        gCalculateCombinedFrictionCallback = combineFriction;
        gCalculateCombinedRestitutionCallback = combineRestitution;
        gDeactivationTime = 0.5f;  // seconds below the sleep thresholds before a body sleeps
    });
}

btTransform poseTransform(const Vec3& p, const Quat& q) { return btTransform(toBt(q), toBt(p)); }

// Motion kind of a candidate (see start()); false when the candidate gets no body.
bool motionKind(const Scene& scene, Entity e, const RigidBody* own, RigidBody::Type& kind) {
    bool moving = false;
    Entity at = e;
    for (int looked = 0; looked < kMaxAncestors; ++looked) {
        const RigidBody* rb = scene.world.get<RigidBody>(at);
        // The walk starts at the candidate itself, so its own Dynamic or Kinematic type is met
        // here first and ends the search before Spin or Bob is looked at.
        if (rb != nullptr && rb->type != RigidBody::Type::Static) {
            if (own == nullptr) return false;  // part of a moving body's model
            break;
        }
        if (scene.world.get<Spin>(at) != nullptr || scene.world.get<Bob>(at) != nullptr) {
            moving = true;
            break;
        }
        const Transform* t = scene.world.get<Transform>(at);
        if (t == nullptr || t->parent == kNoEntity) break;
        at = t->parent;
    }
    if (own != nullptr) {
        kind = own->type;
        // Only Static gives way to an animated ancestor: a Static body under a spinning parent
        // becomes Kinematic, a Dynamic one stays Dynamic.
        if (kind == RigidBody::Type::Static && moving) kind = RigidBody::Type::Kinematic;
    } else {
        kind = moving ? RigidBody::Type::Kinematic : RigidBody::Type::Static;
    }
    return true;
}

}  // namespace

Physics::Physics() = default;

Physics::~Physics() { clear(); }

bool Physics::running() const { return state != nullptr && state->world != nullptr; }

size_t Physics::bodyCount() const { return state != nullptr ? state->bodies.size() : 0; }

// The value is also kept in the Physics object, outside the state, so it may be set before start()
// and survives clear() and a restart.
void Physics::setGravity(Vec3 g) {
    gravity = g;
    if (!running()) return;
    state->world->setGravity(toBt(g));
    // The world only re-aims awake bodies; sleeping ones must feel it when they wake.
    for (PhysicsState::Body& b : state->bodies)
        if (!(b.body->getFlags() & BT_DISABLE_WORLD_GRAVITY) && !b.body->isStaticOrKinematicObject())
            b.body->setGravity(toBt(g));
}

// --- Start and clear ---

void Physics::start(Scene& scene) {
    // A second start() rebuilds everything from the scene as it is now; bodies, shapes and pending
    // impacts of the previous run go with the old state.
    clear();
    installCallbacks();
    state = std::make_unique<PhysicsState>();
    PhysicsState& s = *state;
    s.config = std::make_unique<btDefaultCollisionConfiguration>();
    s.dispatcher = std::make_unique<btCollisionDispatcher>(s.config.get());
    s.broadphase = std::make_unique<btDbvtBroadphase>();
    s.solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    s.world = std::make_unique<VelkoDynamicsWorld>(s.dispatcher.get(), s.broadphase.get(),
                                                   s.solver.get(), s.config.get());
    s.world->setGravity(toBt(gravity));
    s.world->getSolverInfo().m_restitutionVelocityThreshold = 1.0f;  // no bounce below 1 m/s

    // Candidates: visible, colliding, non-water meshes, then anything with a RigidBody.
    std::vector<Entity> candidates;
    scene.world.each<Transform>([&](Entity e, const Transform&) {
        const MeshRenderer* mr = scene.world.get<MeshRenderer>(e);
        // A mesh that is hidden, water or has collision off gets no body on its own account, but a
        // RigidBody on the same entity makes it a candidate again.
        const bool collider = mr != nullptr && mr->mesh != nullptr && mr->visible && mr->collision &&
                              !mr->material.water;
        if (collider || scene.world.get<RigidBody>(e) != nullptr) candidates.push_back(e);
    });

    for (Entity e : candidates) {
        // The cap counts bodies made, not candidates looked at; candidates after that point in the
        // iteration order stay without a body.
        if (s.bodies.size() >= kMaxBodies) break;  // Bullet has no cap of its own
        const RigidBody* rb = scene.world.get<RigidBody>(e);
        const MeshRenderer* mr = scene.world.get<MeshRenderer>(e);
        const Mesh* mesh = mr != nullptr ? mr->mesh : nullptr;
        RigidBody::Type kind = RigidBody::Type::Static;
        if (!motionKind(scene, e, rb, kind)) continue;

        Vec3 pos, scale;
        Quat rot;
        // A Bullet transform holds a rotation and a translation only, so the world scale is split
        // off here and goes into the shape instead.
        decomposeMatrix(scene.worldMatrix(e), pos, rot, scale);
        rot = normalize(rot);
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) continue;

        BuiltShape shape;
        if (!buildShape(s, rb, mesh, kind, scale, shape)) continue;

        float mass = 0.0f;
        btVector3 inertia(0, 0, 0);
        if (kind == RigidBody::Type::Dynamic) {
            // A mass that is zero, negative or NaN fails the comparison and is replaced by density
            // times volume. The other kinds keep mass 0, which Bullet reads as immovable.
            mass = rb != nullptr && rb->mass > 0.0f ? rb->mass : kDensity * shape.volume;
            // The shape's inertia is given per unit of mass, so it scales linearly: 0.4 about an
            // axis with a mass of 5 becomes 2.
            inertia = shape.unitInertia * mass;
            if (!std::isfinite(mass) || !std::isfinite(inertia.length2())) continue;  // absurd sizes
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.shape, inertia);
        // Bullet turns a body about its own origin, so that origin is put at the centre of mass
        // rather than at the entity's. With an offset of (0, 0.5, 0), an unrotated entity at
        // height 2 has its body at 2.5; the write-back in step() applies the inverse and returns
        // to 2.
        info.m_startWorldTransform = poseTransform(pos, rot) * shape.comLocal;
        if (rb != nullptr) {
            info.m_friction = rb->friction;
            info.m_restitution = rb->bounce;
            info.m_linearDamping = std::clamp(rb->linearDamping, 0.0f, 1.0f);
            info.m_angularDamping = std::clamp(rb->angularDamping, 0.0f, 1.0f);
        } else {
            info.m_friction = 0.7f;
            info.m_restitution = 0.0f;
            info.m_linearDamping = 0.05f;
            info.m_angularDamping = 0.05f;
        }
        info.m_linearSleepingThreshold = 0.03f;
        info.m_angularSleepingThreshold = 0.05f;

        PhysicsState::Body body;
        body.entity = e;
        body.kind = kind;
        body.comLocal = shape.comLocal;
        body.isMesh = shape.isMesh;
        body.pointCount = shape.pointCount;
        body.body = std::make_unique<btRigidBody>(info);
        btRigidBody* b = body.body.get();
        b->setUserIndex(static_cast<int>(e));
        // Taken before the push_back below, so the current size is the index this record is about
        // to get. It stays valid because records are only flagged as removed and never erased
        // until clear().
        b->setUserIndex2(static_cast<int>(s.bodies.size()));  // its record, for ray hits
        b->setUserPointer(&s);
        if (shape.isMesh) {
            b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
            body.mesh = meshCollider(s, mesh);
        }
        int group = kGroupDynamic, mask = btBroadphaseProxy::AllFilter;
        // Bullet pairs two objects only when each one's mask accepts the other's group. Static and
        // kinematic bodies accept the dynamic group alone, so pairs among themselves are never
        // formed and cost nothing.
        if (kind == RigidBody::Type::Static) {
            group = kGroupStatic;
            mask = kGroupDynamic;
        } else if (kind == RigidBody::Type::Kinematic) {
            b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            // Keeps a kinematic body from falling asleep while its entity pauses.
            b->setActivationState(DISABLE_DEACTIVATION);
            group = kGroupKinematic;
            mask = kGroupDynamic;
        }
        const bool weightless = kind == RigidBody::Type::Dynamic && rb != nullptr && !rb->gravity;
        // The flag has to be on the body before it joins the world, and setGravity() later tests
        // it to leave the body alone.
        if (weightless) b->setFlags(b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        s.world->addRigidBody(b, group, mask);
        if (weightless) b->setGravity(btVector3(0, 0, 0));  // after adding, which sets it
        s.bodies.push_back(std::move(body));
    }

    log(LogLevel::Info, "Physics: %zu bodies", s.bodies.size());
}

// Takes things down against the order of their construction: bodies leave the world while it still
// exists, then the world goes before the solver, broadphase and dispatcher it points to, and the
// configuration goes last because the dispatcher uses it. Calling it again is harmless, as the
// state is null by then.
void Physics::clear() {
    if (state == nullptr) return;
    PhysicsState& s = *state;
    s.character.reset();
    for (PhysicsState::Body& b : s.bodies)
        if (s.world != nullptr && !b.removed) s.world->removeRigidBody(b.body.get());
    s.bodies.clear();  // bodies before the shapes they use
    s.shapes.clear();
    s.meshShapes.clear();
    s.world.reset();
    s.solver.reset();
    s.broadphase.reset();
    s.dispatcher.reset();
    s.config.reset();
    state.reset();
}

// --- Step ---

void Physics::step(Scene& scene, float frameTime) {
    if (!running()) return;
    PhysicsState& s = *state;
    if (std::isfinite(frameTime) && frameTime > 0.0f) s.accumulator += frameTime;
    if (s.accumulator > kMaxAccumulated) s.accumulator = kMaxAccumulated;

    while (s.accumulator >= kSubStep) {
        s.accumulator -= kSubStep;
        // Kinematic bodies get the velocity that takes them to their entity's pose in one
        // sub-step. The character moves first, against the old pose at the new velocity (so
        // it rides along), then the bodies take the pose for the step.
        s.kinematicTargets.clear();
        for (size_t i = 0; i < s.bodies.size(); ++i) {
            PhysicsState::Body& b = s.bodies[i];
            if (b.kind != RigidBody::Type::Kinematic || !scene.world.alive(b.entity)) continue;
            Vec3 pos, scale;
            Quat rot;
            decomposeMatrix(scene.worldMatrix(b.entity), pos, rot, scale);
            const btTransform target = poseTransform(pos, normalize(rot)) * b.comLocal;
            btVector3 linear, angular;
            // Distance to the target divided by the sub-step: an entity moved by 0.05 m gives 3
            // m/s. The scene does not change between the sub-steps of one frame, so the first one
            // covers the whole move and the later ones find the body at its target with a velocity
            // of zero.
            btTransformUtil::calculateVelocity(b.body->getWorldTransform(), target, kSubStep, linear, angular);
            b.body->setLinearVelocity(linear);
            b.body->setAngularVelocity(angular);
            // Stored by index together with the pose, so the loop after the character's move need
            // not compute the world matrices again.
            s.kinematicTargets.push_back({i, target});
        }
        if (s.character != nullptr) {
            updateCharacter();
            if (!finiteBt(s.character->position)) {
                // Never handed on: a NaN pose would spread to everything it touches.
                log(LogLevel::Warn, "Physics: the character's position is not finite; removed from the simulation");
                s.character.reset();
            }
        }
        for (const PhysicsState::KinematicTarget& k : s.kinematicTargets) {
            btRigidBody* b = s.bodies[k.body].body.get();
            b->setWorldTransform(k.pose);
            b->saveKinematicState(kSubStep);  // velocity from the old pose, as set above
            // Setting the transform does not touch the broadphase, so the bounds are refreshed by
            // hand; otherwise pairs would be looked for at the old place.
            s.world->updateSingleAabb(b);
        }
        // With a maximum of 0 sub-steps Bullet advances by exactly the time given, in one step,
        // and leaves its own accumulator out of it. The loop above is thus the only clock.
        s.world->stepSimulation(kSubStep, 0);
    }

    // Write-back of awake dynamic bodies, also when no sub-step ran.
    for (PhysicsState::Body& b : s.bodies) {
        if (b.kind != RigidBody::Type::Dynamic || b.removed || !scene.world.alive(b.entity)) continue;
        const btTransform pose = b.body->getWorldTransform() * b.comLocal.inverse();
        // A pose that is no longer a number, or bounds so large that the library stopped
        // simulating the body: the entity keeps its last good pose and the body leaves.
        if (!finiteBt(pose.getOrigin()) || !std::isfinite(pose.getRotation().length2()) ||
            b.body->getActivationState() == DISABLE_SIMULATION) {
            const Name* name = scene.world.get<Name>(b.entity);
            log(LogLevel::Warn, "Physics: %s has a position that is not finite; removed from the simulation",
                name != nullptr ? name->value.c_str() : "an actor");
            s.world->removeRigidBody(b.body.get());
            // The record stays in the list so that the indices stored in other bodies and in the
            // kinematic targets keep pointing at the right ones.
            b.removed = true;
            continue;
        }
        if (!b.body->isActive()) continue;
        Transform* t = scene.world.get<Transform>(b.entity);
        if (t == nullptr) continue;
        const Vec3 p = toVec3(pose.getOrigin());
        const Quat q = normalize(toQuat(pose.getRotation()));
        if (scene.world.alive(t->parent)) {
            // A Transform is relative to its parent, so the world pose is brought into the
            // parent's space: with an unrotated, unscaled parent at x = 10, a body at x = 12 gives
            // a local x of 2. The entity's own scale is used only to build the matrix; the scale
            // that comes out is dropped, so rounding cannot creep into it frame after frame.
            const Mat4 local = inverse(scene.worldMatrix(t->parent)) * Mat4::compose(p, q, t->scale);
            Vec3 lp, ls;
            Quat lq;
            decomposeMatrix(local, lp, lq, ls);
            t->position = lp;
            t->rotation = lq;
        } else {
            t->position = p;
            t->rotation = q;
        }
    }
}

// --- Queries ---

namespace {

// Closest ray hit that also remembers which triangle of a mesh it struck.
struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    int triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // Bullet passes on only hits no farther than the closest so far, so the last call
        // describes the nearest one. Overwriting the triangle each time is therefore right, and a
        // nearer hit without triangle data resets it to -1.
        const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        triangle = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
        return f;
    }
};

// Collects the bodies whose bounds hold a point.
struct AabbCollector : btBroadphaseAabbCallback {
    std::vector<const btCollisionObject*> objects;
    // Returning true keeps the search going. Bounds are only a coarse test, so raycast() still
    // checks each collected body's real shape.
    bool process(const btBroadphaseProxy* proxy) override {
        objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// Whether local point p lies in the solid convex shape; if so, the outward normal of the
// nearest surface (local space).
bool insideConvex(const btCollisionShape* shape, const btVector3& p, btVector3& normal) {
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        btScalar best = BT_LARGE_FLOAT;
        for (int a = 0; a < 3; ++a) {
            // Depth below the nearer face of this axis; the smallest of the three picks the
            // normal. In a box with half extents of 1, the point (0.9, 0.2, 0) has depths 0.1, 0.8
            // and 1, so the normal is +x.
            const btScalar depth = h[a] - std::fabs(p[a]);
            if (depth < 0) return false;
            if (depth < best) {
                best = depth;
                normal.setZero();
                normal[a] = p[a] < 0 ? -1 : 1;
            }
        }
        return true;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
        const btScalar r = static_cast<const btSphereShape*>(shape)->getRadius();
        if (p.length2() > r * r) return false;
        // The exact centre has no direction to normalize, so up is returned there.
        normal = p.fuzzyZero() ? btVector3(0, 1, 0) : p.normalized();
        return true;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto* c = static_cast<const btCapsuleShape*>(shape);
        const btScalar hh = c->getHalfHeight();
        // Nearest point on the capsule's inner segment, which runs along local y. With a half
        // height of 0.5 and a radius of 0.3, a point on the axis at y = 0.7 is measured from 0.5
        // and lies inside at a distance of 0.2.
        const btVector3 axisPoint(0, std::clamp(p.y(), -hh, hh), 0);
        const btVector3 d = p - axisPoint;
        if (d.length2() > c->getRadius() * c->getRadius()) return false;
        normal = d.fuzzyZero() ? btVector3(1, 0, 0) : d.normalized();
        return true;
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        const btConvexPolyhedron* poly = hull->getConvexPolyhedron();
        // Without face data the inside cannot be told, so the hull is left to the ordinary surface
        // test.
        if (poly == nullptr || poly->m_faces.size() == 0) return false;
        btScalar best = -BT_LARGE_FLOAT;
        for (int f = 0; f < poly->m_faces.size(); ++f) {
            const btFace& face = poly->m_faces[f];
            const btVector3 n(face.m_plane[0], face.m_plane[1], face.m_plane[2]);
            // Signed distance to the face plane, pushed out by the margin: 0.1 below a face with a
            // margin of 0.04 gives -0.14. One positive value proves the point outside; among
            // negative ones the largest belongs to the nearest face.
            const btScalar d = n.dot(p) + face.m_plane[3] - hull->getMargin();
            if (d > 0) return false;
            if (d > best) {
                best = d;
                normal = n;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

RayHit Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
    RayHit hit;
    if (!running()) return hit;
    const float len = length(direction);
    // A direction of zero length gives a zero span instead of a division by zero. Such a ray still
    // finds a solid body around its origin, then ends at the length check before the ray test.
    const Vec3 dir = len > 1e-12f ? direction / len : Vec3{};
    const Vec3 span = dir * maxDistance;
    const bool finiteRay = std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
                           std::isfinite(span.x) && std::isfinite(span.y) && std::isfinite(span.z);
    // An infinite maxDistance is rejected here too, since it makes the span non-finite; callers
    // need a finite reach.
    if (!finiteRay) return hit;
    const PhysicsState& s = *state;

    // Convex bodies are solid: a ray that starts inside one hits it at once. Bullet's ray
    // test only sees surfaces crossed from outside.
    AabbCollector near;
    // Equal corners make the box a single point, so this lists the bodies whose bounds contain the
    // origin.
    s.broadphase->aabbTest(toBt(origin), toBt(origin), near);
    for (const btCollisionObject* o : near.objects) {
        const btCollisionShape* shape = o->getCollisionShape();
        if (!shape->isConvex()) continue;
        const btTransform& t = o->getWorldTransform();
        btVector3 n(0, 1, 0);
        if (!insideConvex(shape, t.invXform(toBt(origin)), n)) continue;
        hit.entity = static_cast<Entity>(o->getUserIndex());
        hit.point = origin;
        hit.normal = normalize(toVec3(t.getBasis() * n));
        return hit;
    }
    if (lengthSquared(span) <= 0.0f) return hit;

    const btVector3 from = toBt(origin), to = toBt(origin + span);
    ClosestRay ray(from, to);
    s.world->rayTest(from, to, ray);
    if (!ray.hasHit() || ray.m_collisionObject == nullptr) return hit;
    const float f = ray.m_closestHitFraction;
    hit.entity = static_cast<Entity>(ray.m_collisionObject->getUserIndex());
    // The fraction runs along the span, whose direction has unit length, so it converts straight
    // to distance: 0.25 of a reach of 20 is 5.
    hit.distance = f * maxDistance;
    hit.point = origin + span * f;
    btVector3 n = ray.m_hitNormalWorld;
    // Bullet turns a triangle's normal towards the ray when it is struck from behind; the
    // surface normal is the triangle's own (counter-clockwise front).
    const btCollisionShape* shape = ray.m_collisionObject->getCollisionShape();
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE ||
        shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        const size_t record = static_cast<size_t>(ray.m_collisionObject->getUserIndex2());
        const MeshCollider* mesh = record < s.bodies.size() ? s.bodies[record].mesh : nullptr;
        // Triangle t uses indices 3t to 3t + 2, so the last one must exist: triangle 2 needs at
        // least nine. When the record, mesh or triangle does not fit, Bullet's normal is kept.
        if (mesh != nullptr && ray.triangle >= 0 &&
            static_cast<size_t>(3 * ray.triangle + 2) < mesh->indices.size()) {
            btVector3 scaleV(1, 1, 1);
            if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
                scaleV = static_cast<const btScaledBvhTriangleMeshShape*>(shape)->getLocalScaling();
            btVector3 v[3];
            for (int k = 0; k < 3; ++k) {
                const int i = mesh->indices[3 * ray.triangle + k];
                // The collider's vertices are unscaled, so the body's scale goes in before the
                // cross product; under uneven scale the normal of the unscaled triangle would tilt
                // the wrong way.
                v[k] = btVector3(mesh->vertices[3 * i], mesh->vertices[3 * i + 1], mesh->vertices[3 * i + 2]) * scaleV;
            }
            n = ray.m_collisionObject->getWorldTransform().getBasis() * (v[1] - v[0]).cross(v[2] - v[0]);
        }
    }
    hit.normal = normalize(toVec3(n));
    return hit;
}

void Physics::setVelocity(Entity e, Vec3 v) {
    if (!running()) return;
    for (PhysicsState::Body& b : state->bodies) {
        if (b.entity != e || b.kind != RigidBody::Type::Dynamic || b.removed) continue;
        b.body->setLinearVelocity(toBt(v));
        // A sleeping body is not simulated, so without waking it the new velocity would have no
        // effect until something else did.
        b.body->activate(true);
    }
}

Vec3 Physics::velocity(Entity e) const {
    if (!running()) return {};
    // Unlike setVelocity() this takes any kind of body, so a kinematic one returns the velocity of
    // its last sub-step. An entity without a body returns zero.
    for (const PhysicsState::Body& b : state->bodies)
        if (b.entity == e) return toVec3(b.body->getLinearVelocity());
    return {};
}

std::vector<Impact> Physics::takeImpacts() {
    if (state == nullptr) return {};
    return state->impacts.take();
}

BodyInfo Physics::bodyInfo(Entity e) const {
    BodyInfo info;
    if (!running()) return info;
    for (const PhysicsState::Body& b : state->bodies) {
        if (b.entity != e) continue;
        const btCollisionShape* shape = b.body->getCollisionShape();
        info.motion = b.kind;
        info.offset = toVec3(b.comLocal.getOrigin());
        // Bullet keeps the inverse mass, with 0 for a body that cannot be pushed. An inverse of
        // 0.25 reads as 4, and an immovable body is reported as 0 rather than infinity; the
        // inertia below follows the same rule.
        info.mass = b.body->getInvMass() > 0 ? 1.0f / b.body->getInvMass() : 0.0f;
        const btVector3 inv = b.body->getInvInertiaDiagLocal();
        for (int a = 0; a < 3; ++a) (&info.inertia.x)[a] = inv[a] > 0 ? 1.0f / inv[a] : 0.0f;
        switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            const auto* box = static_cast<const btBoxShape*>(shape);
            info.shape = BodyInfo::Shape::Box;
            info.halfExtents = toVec3(box->getHalfExtentsWithMargin());
            info.convexRadius = box->getMargin();
            break;
        }
        case SPHERE_SHAPE_PROXYTYPE:
            info.shape = BodyInfo::Shape::Sphere;
            info.radius = static_cast<const btSphereShape*>(shape)->getRadius();
            break;
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto* c = static_cast<const btCapsuleShape*>(shape);
            info.shape = BodyInfo::Shape::Capsule;
            info.radius = c->getRadius();
            info.halfHeight = c->getHalfHeight();
            break;
        }
        case CONVEX_HULL_SHAPE_PROXYTYPE:
            info.shape = BodyInfo::Shape::Hull;
            info.convexRadius = shape->getMargin();
            info.pointCount = b.pointCount;
            break;
        case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: {
            const btBvhTriangleMeshShape* tri = nullptr;
            if (shape->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE) {
                const auto* scaled = static_cast<const btScaledBvhTriangleMeshShape*>(shape);
                // A scaled mesh is a wrapper around an unscaled one. The inner shape is what gets
                // reported and counted, with the scale given separately in meshScale.
                tri = scaled->getChildShape();
                info.meshScale = toVec3(scaled->getLocalScaling());
            } else {
                tri = static_cast<const btBvhTriangleMeshShape*>(shape);
            }
            info.shape = BodyInfo::Shape::Mesh;
            info.sharedShape = tri;
            const btStridingMeshInterface* m = tri->getMeshInterface();
            const auto* arrays = static_cast<const btTriangleIndexVertexArray*>(m);
            // The counts come from the first part of the mesh interface alone.
            const btIndexedMesh& part = arrays->getIndexedMeshArray()[0];
            info.pointCount = part.m_numVertices;
            info.triangleCount = part.m_numTriangles;
            break;
        }
        default:
            break;
        }
        return info;
    }
    return info;
}

}  // namespace velko
