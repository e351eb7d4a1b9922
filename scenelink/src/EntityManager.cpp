/*
 * Keeps one record per entity path and decides, on each round, which entities go out whole as
 * geometry, which only as a transform, and which paths were deleted. add sends geometry entities
 * to addGeometry, whose checksums are computed on a worker task, and every other entity to
 * addTransform, which checksums at once. Any method that reads or drops a single record first
 * waits on that record's pending task with finishTask, and the bulk readers call waitTasks so
 * every flag and checksum has settled. A round runs add or touch for each live entity, then
 * eraseStaleEntities, then the dirty lists, and ends with clearDirtyFlags, which resets touched
 * and empties deleted.
 */
#include "ms/EntityManager.h"

#include <utility>

#include "WorkerTasks.h"

namespace ms {
namespace {

// Only entities that are Transforms take the order; any other entity is left as it is.
void setOrder(Entity& entity, std::int32_t order) {
    if (auto* transform = dynamic_cast<Transform*>(&entity))
        transform->order = order;
}

}  // namespace

EntityManager::EntityManager() : tasks(std::make_unique<WorkerTasks>()) {}

EntityManager::~EntityManager() {
    // Waits so that no task still writes into a record once the records are destroyed.
    waitTasks();
}

// A task that throws leaves its record as it was; what it threw is dropped.
template <class Work>
void EntityManager::startTask(EntityManagerRecord& record, Work&& work) {
    // The flag is raised before the task is queued. The release store at the end of the task pairs
    // with the acquire load in finishTask, so a reader that sees false also sees the checksums the
    // work wrote.
    record.taskPending.store(true, std::memory_order_relaxed);
    // The record is captured by reference, so it must stay in place until the task ends; each path
    // here that erases a record calls finishTask first.
    tasks->run([&record, work = std::forward<Work>(work)]() noexcept {
        try {
            work();
        } catch (...) {
        }
        record.taskPending.store(false, std::memory_order_release);
    });
}

void EntityManager::finishTask(EntityManagerRecord& record) {
    // Waits on all queued tasks, not only this record's, but only when this record still has one
    // pending.
    if (record.taskPending.load(std::memory_order_acquire))
        tasks->wait();
}

void EntityManager::add(std::shared_ptr<Entity> entity) {
    if (!entity)
        return;
    if (entity->isGeometry())
        addGeometry(std::move(entity));
    else
        addTransform(std::move(entity));
}

void EntityManager::addTransform(std::shared_ptr<Entity> entity) {
    EntityManagerRecord& r = getRecord(entity->path);
    r.touched = true;
    finishTask(r);
    const std::uint64_t checksum = entity->checksumTransform();
    // A known path is marked dirty only when its transform checksum moved, or on every add when
    // alwaysMarkDirty is set. A new path takes a fresh order and is always dirty.
    if (r.entity) {
        if (checksum != r.transformChecksum) {
            r.transformChecksum = checksum;
            r.dirtyTransform = true;
        } else if (alwaysMarkDirty) {
            r.dirtyTransform = true;
        }
    } else {
        r.order = takeOrder();
        r.dirtyTransform = true;
        r.transformChecksum = checksum;
    }
    r.entity = entity;
    // The record now holds a transform, so the geometry state is reset. If the same path later
    // comes back as geometry, it counts as known and its geometry checksum is compared against 0.
    r.geometryChecksum = 0;
    r.dirtyGeometry = false;
    setOrder(*entity, r.order);
}

void EntityManager::addGeometry(std::shared_ptr<Entity> entity) {
    EntityManagerRecord& r = getRecord(entity->path);
    r.touched = true;
    finishTask(r);
    // Read before r.entity is replaced, so that a first sighting is told apart from a repeat.
    const bool known = r.entity != nullptr;
    if (!known) {
        r.order = takeOrder();
        r.dirtyGeometry = true;
    }
    r.entity = entity;
    setOrder(*entity, r.order);

    if (!known) {
        // On first sight dirtyGeometry is already set, so the task only stores the checksums as
        // the baseline for the next add.
        startTask(r, [&r, e = std::move(entity)] {
            const std::uint64_t t = e->checksumTransform();
            const std::uint64_t g = e->checksumGeometry();
            r.transformChecksum = t;
            r.geometryChecksum = g;
        });
        return;
    }
    // A changed mesh goes out whole; one that only moved goes out as a transform.
    startTask(r, [&r, e = std::move(entity), always = alwaysMarkDirty] {
        const std::uint64_t t = e->checksumTransform();
        const std::uint64_t g = e->checksumGeometry();
        // For example, stored g=10 and new g=12 send the whole mesh. With g unchanged and t going
        // from 5 to 7, only the transform goes out and 7 becomes the baseline.
        if (g != r.geometryChecksum) {
            r.dirtyGeometry = true;
            r.transformChecksum = t;
            r.geometryChecksum = g;
        } else if (always) {
            r.dirtyGeometry = true;
        } else if (t != r.transformChecksum) {
            r.dirtyTransform = true;
            r.transformChecksum = t;
        }
    });
}

void EntityManager::touch(const std::string& path) {
    // Lets an entity that was not re-added this round survive eraseStaleEntities.
    const auto it = records.find(path);
    if (it != records.end())
        it->second.touched = true;
}

void EntityManager::eraseStaleEntities() {
    for (auto it = records.begin(); it != records.end();) {
        EntityManagerRecord& r = it->second;
        if (r.touched) {
            ++it;
            continue;
        }
        // The task must end before the record it writes into is erased.
        finishTask(r);
        // The path is recorded with the entity's externalId, or -1 when the record holds no
        // entity.
        deleted.emplace_back(it->first, r.entity ? r.entity->externalId : -1);
        // map erase returns the next iterator, so the loop goes on without skipping a record.
        it = records.erase(it);
    }
}

void EntityManager::clear() {
    waitTasks();
    records.clear();
    deleted.clear();
}

void EntityManager::clearDirtyFlags() {
    for (auto& [path, r] : records) {
        r.dirtyTransform = false;
        r.dirtyGeometry = false;
        // Touched goes back to false, so each entity must be added or touched again before the
        // next eraseStaleEntities.
        r.touched = false;
    }
    deleted.clear();
}

bool EntityManager::erase(const std::string& path) {
    const auto it = records.find(path);
    if (it == records.end())
        return false;
    finishTask(it->second);
    records.erase(it);
    // An explicit erase always records -1, whatever externalId the entity had.
    deleted.emplace_back(path, -1);
    return true;
}

std::vector<std::shared_ptr<Entity>> EntityManager::getAllEntities() {
    waitTasks();
    std::vector<std::shared_ptr<Entity>> all;
    all.reserve(records.size());
    for (const auto& [path, r] : records)
        if (r.entity)
            all.push_back(r.entity);
    return all;
}

std::vector<std::shared_ptr<Entity>> EntityManager::getDirtyGeometries() {
    waitTasks();
    std::vector<std::shared_ptr<Entity>> dirty;
    for (const auto& [path, r] : records)
        if (r.dirtyGeometry && r.entity)
            dirty.push_back(r.entity);
    return dirty;
}

std::vector<std::shared_ptr<Entity>> EntityManager::getDirtyTransforms() {
    waitTasks();
    std::vector<std::shared_ptr<Entity>> dirty;
    for (const auto& [path, r] : records) {
        if (!r.dirtyTransform || !r.entity)
            continue;
        // A geometry entity that is a Transform is sent as a fresh Transform copy without its
        // geometry. Every other entity goes out as the shared object itself.
        const auto* moved =
            r.entity->isGeometry() ? dynamic_cast<const Transform*>(r.entity.get()) : nullptr;
        if (moved == nullptr) {
            dirty.push_back(r.entity);
            continue;
        }
        std::shared_ptr<Transform> copy = Transform::create();
        *copy = *moved;  // the entity and transform parts only
        dirty.push_back(std::move(copy));
    }
    return dirty;
}

void EntityManager::waitTasks() {
    tasks->wait();
}

}  // namespace ms
