// The walking character: a capsule that is not a body of the world but moves through it by
// shape sweeps and contact queries. It stands on static and moving bodies (taking their
// velocity), slides along walls, cannot climb slopes steeper than 50 degrees, walks up
// steps, sticks to the floor when walking down, and pushes dynamic bodies.
//
// Sections: Settings, Queries, Moving, Ground, Stairs and floor, Public operations.

#include "engine/world/physics.h"

#include "engine/world/physics_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velko {

namespace {

// --- Settings ---

constexpr float kDt = 1.0f / 60.0f;
constexpr float kMaxSlope = 0.87266463f;                   // 50 degrees
const float kCosMaxSlope = std::cos(kMaxSlope);
constexpr float kPadding = 0.02f;                          // gap kept to every surface
constexpr float kMass = 70.0f;                             // kg, for pushing
constexpr float kMaxStrength = 600.0f;                     // N, push force limit
constexpr float kPenetrationRecovery = 1.0f;               // share of a penetration undone per step
constexpr float kPredictiveDistance = 0.1f;                // contacts looked for this far out
constexpr float kTouchTolerance = 0.005f;                  // beyond the padding, still touching
constexpr int kMaxSlideIterations = 5;
const btVector3 kStickDown(0, -0.5f, 0);
const btVector3 kStepUp(0, 0.45f, 0);
constexpr float kMinStepForward = 0.02f;
constexpr float kStepForwardTest = 0.15f;
constexpr float kCosForwardContact = 0.25881907f;          // cos 75 degrees
const btVector3 kStepDownExtra(0, 0, 0);
constexpr float kStepTolerance = 0.005f;                   // rounding allowed above the step-up

bool tooSteep(const btVector3& n) { return n.y() < kCosMaxSlope; }

bool finitePoint(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

btVector3 horizontal(const btVector3& v) { return btVector3(v.x(), 0, v.z()); }

// --- Queries ---

struct Contact {
    const btCollisionObject* object = nullptr;
    btVector3 normal{0, 1, 0};  // from the surface towards the character
    btVector3 point{0, 0, 0};   // on the surface, world space
    float distance = 0.0f;      // gap between the capsule and the surface; negative inside
};

btVector3 bodyVelocityAt(const btCollisionObject* o, const btVector3& point) {
    const btRigidBody* b = btRigidBody::upcast(o);
    if (b == nullptr) return btVector3(0, 0, 0);
    return b->getVelocityInLocalPoint(point - b->getCenterOfMassPosition());
}

bool isDynamic(const btCollisionObject* o) {
    const btRigidBody* b = btRigidBody::upcast(o);
    return b != nullptr && !b->isStaticOrKinematicObject();
}

btTransform capsuleAt(const CharacterState& c, const btVector3& feet) {
    return btTransform(btQuaternion::getIdentity(), feet + btVector3(0, c.halfHeight + c.radius, 0));
}

// Surfaces within the predictive distance of the capsule with its bottom at `feet`.
// The probe capsule is widened by that distance because the broad phase only offers
// objects whose bounds overlap the probe's own.
struct ContactCollector : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self = nullptr;
    std::vector<Contact>* out = nullptr;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        Contact c;
        if (w0->getCollisionObject() == self) {
            c.object = w1->getCollisionObject();
            c.normal = cp.m_normalWorldOnB;
            c.point = cp.getPositionWorldOnB();
        } else {
            c.object = w0->getCollisionObject();
            c.normal = -cp.m_normalWorldOnB;
            c.point = cp.getPositionWorldOnA();
        }
        c.distance = cp.getDistance() + kPredictiveDistance;
        if (c.normal.fuzzyZero()) return 0;
        c.normal.normalize();
        out->push_back(c);
        return 0;
    }
};

void contactsAt(PhysicsState& s, const btVector3& feet, std::vector<Contact>& out) {
    CharacterState& c = *s.character;
    out.clear();
    c.probe->setWorldTransform(capsuleAt(c, feet));
    ContactCollector collector;
    collector.self = c.probe.get();
    collector.out = &out;
    s.world->contactTest(c.probe.get(), collector);
}

// First surface met when the capsule moves by `motion`, ignoring surfaces it moves away from.
struct SweepCollector : btCollisionWorld::ClosestConvexResultCallback {
    btVector3 direction;
    SweepCollector(const btVector3& from, const btVector3& to, const btVector3& dir)
        : ClosestConvexResultCallback(from, to), direction(dir) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                               : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (n.dot(direction) >= 0) return 1;  // moving away from it
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

// Sweeps the capsule from `feet` along `motion`; on a hit, the distance travelled before
// touching and the contact. False when nothing is met.
bool sweep(PhysicsState& s, const btVector3& feet, const btVector3& motion, float& travel, Contact& hit) {
    const CharacterState& c = *s.character;
    const btScalar len = motion.length();
    if (!(len > 1e-7f)) return false;
    const btVector3 dir = motion / len;
    const btTransform from = capsuleAt(c, feet);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + motion);
    SweepCollector cb(from.getOrigin(), to.getOrigin(), dir);
    s.world->convexSweepTest(c.shape.get(), from, to, cb);
    if (!cb.hasHit() || cb.m_hitCollisionObject == nullptr) return false;
    travel = cb.m_closestHitFraction * len;
    hit.object = cb.m_hitCollisionObject;
    hit.normal = cb.m_hitNormalWorld.fuzzyZero() ? -dir : cb.m_hitNormalWorld.normalized();
    hit.point = cb.m_hitPointWorld;
    hit.distance = 0;
    return true;
}

// --- Moving ---

// A surface the capsule ran into while moving, for pushing.
struct Hit {
    Contact contact;
    btVector3 velocity;  // the character's velocity when it met the surface
};

void removeInto(btVector3& v, const btVector3& n) {
    const btScalar d = v.dot(n);
    if (d < 0) v -= n * d;
}

// Blocks motion into a surface: along its normal and, for a slope too steep to walk, also
// horizontally into it (the slope acts as a wall, so the character cannot climb it).
// The wall goes first: a contact normal a little off the horizontal would otherwise turn
// walking into a wall into a slow climb up it.
void clip(btVector3& v, const Contact& c) {
    if (tooSteep(c.normal) && c.normal.y() > 1e-3f) {
        const btVector3 wall = horizontal(c.normal);
        if (!wall.fuzzyZero()) removeInto(v, wall.normalized());
    }
    removeInto(v, c.normal);
}

// Moves `feet` by velocity * dt, sliding along what it meets (at most five times). The
// velocity loses its parts into those surfaces. Surfaces met are appended to `hits`.
void moveShape(PhysicsState& s, btVector3& feet, btVector3& velocity, float dt, std::vector<Hit>* hits) {
    btVector3 motion = velocity * dt;
    for (int i = 0; i < kMaxSlideIterations; ++i) {
        const btScalar len = motion.length();
        if (len < 1e-6f) break;
        const btVector3 dir = motion / len;
        float travel = 0;
        Contact c;
        // Sweep one padding further so that the capsule stops a padding short of the surface.
        if (!sweep(s, feet, dir * (len + kPadding), travel, c)) {
            feet += motion;
            break;
        }
        // Stop where the gap along the surface normal is the padding.
        const btScalar approach = std::max(-dir.dot(c.normal), btScalar(1e-4));
        const btScalar advance = std::clamp(travel - kPadding / approach, btScalar(0), len);
        feet += dir * advance;
        motion -= dir * advance;
        if (hits != nullptr) hits->push_back(Hit{c, velocity});
        clip(motion, c);
        clip(velocity, c);
    }
}

// Pushes the capsule back out to the padding from surfaces it came too close to or sank into.
void recoverPenetration(PhysicsState& s, btVector3& feet, std::vector<Contact>& contacts) {
    contactsAt(s, feet, contacts);
    btVector3 push(0, 0, 0);
    for (const Contact& c : contacts) {
        const btScalar depth = kPadding - (c.distance + push.dot(c.normal));
        if (depth > 0) push += c.normal * (depth * kPenetrationRecovery);
    }
    feet += push;
}

// --- Ground ---

// Ground state from the surfaces touching the capsule at `feet`. Only contacts below the
// centre of the lower hemisphere carry the character.
void updateGround(PhysicsState& s, const btVector3& feet, std::vector<Contact>& contacts) {
    CharacterState& c = *s.character;
    contactsAt(s, feet, contacts);
    c.ground = CharacterState::Ground::InAir;
    c.groundObject = nullptr;
    c.groundNormal = btVector3(0, 1, 0);
    c.groundVelocity = btVector3(0, 0, 0);
    const Contact* best = nullptr;
    bool touching = false;
    for (const Contact& k : contacts) {
        // Judged where the surface will be once its body has moved in this sub-step: the
        // character has just moved along with it.
        const btScalar ahead = bodyVelocityAt(k.object, k.point).dot(k.normal) * kDt;
        if (k.distance - ahead > kPadding + kTouchTolerance) continue;
        touching = true;
        if (k.point.y() - feet.y() >= c.radius) continue;  // not in the supporting volume
        // Walkable before steep; among equals the most upright normal.
        if (best == nullptr || (tooSteep(best->normal) && !tooSteep(k.normal)) ||
            (tooSteep(best->normal) == tooSteep(k.normal) && k.normal.y() > best->normal.y()))
            best = &k;
    }
    if (best != nullptr) {
        c.ground = tooSteep(best->normal) ? CharacterState::Ground::OnSteepGround
                                          : CharacterState::Ground::OnGround;
        c.groundObject = best->object;
        c.groundNormal = best->normal;
        c.groundPoint = best->point;
        c.groundVelocity = bodyVelocityAt(best->object, best->point);
    } else if (touching) {
        c.ground = CharacterState::Ground::NotSupported;
    }
}

// Pushes dynamic bodies that the character ran into, within its strength, and presses its
// weight on a dynamic body it stands on.
void pushBodies(PhysicsState& s, const std::vector<Hit>& hits, const btVector3& gravity) {
    const CharacterState& c = *s.character;
    for (const Hit& h : hits) {
        // Walkable surfaces under the character get its weight below, not a push.
        if (!isDynamic(h.contact.object) || !tooSteep(h.contact.normal)) continue;
        auto* body = const_cast<btRigidBody*>(btRigidBody::upcast(h.contact.object));
        const btVector3 into = -h.contact.normal;
        const btScalar closing = (h.velocity - bodyVelocityAt(body, h.contact.point)).dot(into);
        if (closing <= 0) continue;
        const btScalar impulse = std::min(kMass * closing, kMaxStrength * kDt);
        body->activate(true);
        body->applyImpulse(into * impulse, h.contact.point - body->getCenterOfMassPosition());
    }
    if (c.ground != CharacterState::Ground::InAir && c.groundObject != nullptr && isDynamic(c.groundObject)) {
        auto* body = const_cast<btRigidBody*>(btRigidBody::upcast(c.groundObject));
        body->activate(true);
        body->applyImpulse(gravity * (kMass * kDt), c.groundPoint - body->getCenterOfMassPosition());
    }
}

// --- Stairs and floor ---

// Could the character be held up by a step: supported, moving sideways and pressing into a
// surface too steep to walk?
bool canWalkStairs(const CharacterState& c, const std::vector<Hit>& hits, const btVector3& velocity) {
    if (c.ground != CharacterState::Ground::OnGround && c.ground != CharacterState::Ground::OnSteepGround)
        return false;
    const btVector3 h = horizontal(velocity);
    if (h.length2() < 1e-12f) return false;
    for (const Hit& k : hits)
        if (tooSteep(k.contact.normal) && k.contact.normal.dot(h - bodyVelocityAt(k.contact.object, k.contact.point)) < 0)
            return true;
    return false;
}

// Up, forward, down: true and the new position when a walkable floor is found no higher
// above the feet than the step-up.
//
// The lift alone does not bound the climb. Lifted by the step-up, the capsule's bottom
// still clears a step one padding higher. And the way down first meets the step's edge
// while the capsule's rounded bottom is still in front of it: the character lands part
// way up, on the edge, and the next sub-steps step again from there until the edge meets
// the capsule at a walkable angle and its bottom rides over it like over any low edge (up
// to radius * (1 - cos 50 degrees), 0.11 m for a radius of 0.3). So a step of 0.56 m was
// climbed with a step-up of 0.45. Hence both the landing and the step's top one radius
// further on must lie within the step-up.
bool walkStairs(PhysicsState& s, btVector3& feet, const btVector3& stepForward, const btVector3& forwardTest) {
    // Standing on a surface point, the feet are a padding above it.
    const btScalar start = feet.y();
    const auto tooHigh = [&](const Contact& floor) {
        return floor.point.y() + kPadding - start > kStepUp.y() + kStepTolerance;
    };
    btVector3 up = kStepUp;
    float travel = 0;
    Contact c;
    if (sweep(s, feet, up + btVector3(0, kPadding, 0), travel, c)) {
        const btScalar room = travel - kPadding;
        if (room < 1e-6f) return false;
        up = btVector3(0, std::min(room, up.y()), 0);
    }
    const btVector3 upPos = feet + up;

    btVector3 pos = upPos;
    btVector3 vel = stepForward / kDt;
    moveShape(s, pos, vel, kDt, nullptr);
    const btScalar moved2 = (pos - upPos).length2();
    if (moved2 < 1e-8f) return false;

    const btVector3 down = -up + kStepDownExtra;
    if (!sweep(s, pos, down + btVector3(0, -kPadding, 0), travel, c)) return false;
    if (tooSteep(c.normal)) {
        // Probably the edge of the step: look for a walkable floor a little further on.
        btVector3 testPos = upPos;
        btVector3 testVel = forwardTest / kDt;
        moveShape(s, testPos, testVel, kDt, nullptr);
        if ((testPos - upPos).length2() <= moved2 + 1e-8f) return false;
        float testTravel = 0;
        Contact t;
        if (!sweep(s, testPos, down + btVector3(0, -kPadding, 0), testTravel, t)) return false;
        if (tooSteep(t.normal)) return false;
    }
    if (tooHigh(c)) return false;
    // The step's top, where the capsule's bottom has passed the edge.
    btVector3 topPos = upPos;
    btVector3 topVel = stepForward.normalized() * ((s.character->radius + kPadding) / kDt);
    moveShape(s, topPos, topVel, kDt, nullptr);
    float topTravel = 0;
    Contact top;
    if (sweep(s, topPos, down + btVector3(0, -kPadding, 0), topTravel, top) && !tooSteep(top.normal) && tooHigh(top))
        return false;
    const btScalar drop = std::clamp(travel - kPadding, btScalar(0), down.length());
    feet = pos + down.normalized() * drop;
    return true;
}

}  // namespace

// --- Public operations ---

void Physics::createCharacter(Vec3 position, float height, float radius) {
    if (!running() || !finitePoint(position)) return;
    auto c = std::make_unique<CharacterState>();
    c->radius = std::isfinite(radius) ? std::max(radius, 0.01f) : 0.3f;
    const float half = std::isfinite(height) ? height * 0.5f - c->radius : 0.0f;
    c->halfHeight = std::max(0.05f, half);
    c->shape = std::make_unique<btCapsuleShape>(c->radius, 2.0f * c->halfHeight);
    c->queryShape = std::make_unique<btCapsuleShape>(c->radius + kPredictiveDistance, 2.0f * c->halfHeight);
    c->probe = std::make_unique<btCollisionObject>();
    c->probe->setCollisionShape(c->queryShape.get());
    c->position = toBt(position);
    state->character = std::move(c);
}

bool Physics::hasCharacter() const { return running() && state->character != nullptr; }

void Physics::driveCharacter(Vec3 velocity, bool jump, float jumpSpeed) {
    if (!hasCharacter()) return;
    state->desiredVelocity = velocity;
    state->jumpSpeed = jumpSpeed;
    if (jump) state->jump = true;
}

Vec3 Physics::characterPosition() const { return hasCharacter() ? toVec3(state->character->position) : Vec3{}; }

Vec3 Physics::characterVelocity() const { return hasCharacter() ? toVec3(state->character->velocity) : Vec3{}; }

bool Physics::characterOnGround() const {
    return hasCharacter() && state->character->ground == CharacterState::Ground::OnGround;
}

void Physics::teleportCharacter(Vec3 position) {
    if (!hasCharacter() || !finitePoint(position)) return;  // a NaN pose would never recover
    state->character->position = toBt(position);
    state->character->velocity = btVector3(0, 0, 0);
}

void Physics::updateCharacter() {
    PhysicsState& s = *state;
    CharacterState& c = *s.character;
    const btVector3 g = toBt(gravity);

    // Ground velocity as the ground body moves in this sub-step.
    if (c.groundObject != nullptr && c.ground != CharacterState::Ground::InAir)
        c.groundVelocity = bodyVelocityAt(c.groundObject, c.groundPoint);

    btVector3 v(0, c.velocity.y(), 0);
    if (c.ground == CharacterState::Ground::OnGround && v.y() - c.groundVelocity.y() < 0.1f) {
        v = c.groundVelocity;
        if (s.jump) v += btVector3(0, s.jumpSpeed, 0);
    }
    s.jump = false;
    v += g * kDt + btVector3(s.desiredVelocity.x, 0, s.desiredVelocity.z);
    if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z())) v.setZero();
    c.velocity = v;

    // --- The update proper ---
    const CharacterState::Ground before = c.ground;
    const btVector3 start = c.position;
    const btVector3 desired = c.velocity;
    std::vector<Contact> contacts;
    std::vector<Hit> hits;
    btVector3 feet = c.position;
    recoverPenetration(s, feet, contacts);
    // Surfaces already touched and pressed into count as met (for stairs and pushing); the
    // sweeps decide how far the character gets.
    for (const Contact& k : contacts) {
        if (k.distance > kPadding + kTouchTolerance) continue;
        if ((c.velocity - bodyVelocityAt(k.object, k.point)).dot(k.normal) < 0) hits.push_back(Hit{k, c.velocity});
    }
    moveShape(s, feet, c.velocity, kDt, &hits);
    c.position = feet;
    updateGround(s, c.position, contacts);
    // Standing on ground, the velocity keeps nothing that goes into it.
    if (c.ground == CharacterState::Ground::OnGround) {
        btVector3 rel = c.velocity - c.groundVelocity;
        removeInto(rel, c.groundNormal);
        c.velocity = c.groundVelocity + rel;
    }

    // Stick to the floor when walking off a slope or down a step.
    if (before != CharacterState::Ground::InAir && c.ground == CharacterState::Ground::InAir &&
        c.velocity.y() <= 1e-6f) {
        float travel = 0;
        Contact floor;
        if (sweep(s, c.position, kStickDown + btVector3(0, -kPadding, 0), travel, floor)) {
            c.position += btVector3(0, -std::clamp(travel - kPadding, btScalar(0), -kStickDown.y()), 0);
            updateGround(s, c.position, contacts);
        }
    }

    // Walk up a step that held the character back.
    const btVector3 want = horizontal(desired) * kDt;
    const btScalar wantLen = want.length();
    if (wantLen > 0) {
        const btVector3 forward = want / wantLen;
        const btScalar achieved = std::max(btScalar(0), horizontal(c.position - start).dot(forward));
        if (achieved + 1e-4f < wantLen && canWalkStairs(c, hits, desired)) {
            const btVector3 stepForward = forward * std::max(kMinStepForward, wantLen - achieved);
            btVector3 test = horizontal(-c.groundNormal);
            test = test.fuzzyZero() ? forward : test.normalized();
            if (test.dot(forward) < kCosForwardContact) test = forward;
            btVector3 stepped = c.position;
            if (walkStairs(s, stepped, stepForward, test * kStepForwardTest)) {
                c.position = stepped;
                updateGround(s, c.position, contacts);
            }
        }
    }

    pushBodies(s, hits, g);
}

}  // namespace velko
