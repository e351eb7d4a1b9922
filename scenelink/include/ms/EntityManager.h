// The sync session's memory of the entities it produced: one record per path with the latest
// entity, its checksums and what of it must be sent next; geometry checksums run on worker tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ms/Entity.h"

namespace ms {

// What a scene walk calls to register the entities it produced. Owners destroy a manager through
// its own type, never through this interface.
class ITransformManager {
public:
    virtual void add(std::shared_ptr<Entity> entity) = 0;
    virtual void touch(const std::string& path) = 0;
    virtual void eraseStaleEntities() = 0;
    virtual void clear() = 0;
    virtual void setAlwaysMarkDirty(bool value) = 0;

protected:
    ITransformManager() = default;
    ~ITransformManager() = default;
    ITransformManager(const ITransformManager&) = default;
    ITransformManager& operator=(const ITransformManager&) = default;
};

// Records by path, the deletion list and the registration numbering of a manager.
template <class Record>
class TransformManager : public ITransformManager {
public:
    TransformManager(const TransformManager&) = delete;
    TransformManager& operator=(const TransformManager&) = delete;

    void setAlwaysMarkDirty(bool value) override { alwaysMarkDirty = value; }

    // Entities removed since the dirty flags were last cleared.
    std::vector<Identifier>& getDeleted() { return deleted; }

    // The record of path, created when missing. A path that comes back before the next send is
    // no longer reported as deleted. The reference stays valid until the record is removed.
    Record& getRecord(const std::string& path) {
        std::lock_guard lock(mutex);
        for (auto it = deleted.begin(); it != deleted.end(); ++it) {
            if (it->path == path) {
                deleted.erase(it);
                break;
            }
        }
        return records[path];
    }

protected:
    TransformManager() = default;
    ~TransformManager() = default;

    // The next registration number, 1 for the first record; safe among concurrent adds.
    std::int32_t takeOrder() { return nextOrder.fetch_add(1, std::memory_order_relaxed) + 1; }

    bool alwaysMarkDirty = false;
    std::mutex mutex;
    std::vector<Identifier> deleted;
    std::map<std::string, Record> records;
    // Records ever created; never reset, so a path registered again gets a new number.
    std::atomic<std::int32_t> nextOrder{0};
};

struct EntityManagerRecord {
    std::shared_ptr<Entity> entity;
    std::int32_t order = 0;
    std::uint64_t transformChecksum = 0;
    std::uint64_t geometryChecksum = 0;  // 0 for entities that are not geometry
    bool dirtyTransform = false;
    bool dirtyGeometry = false;  // the whole entity goes out
    bool touched = false;        // added or touched since the flags were last cleared
    // Set while the geometry checksum task, which writes into the record, has not finished.
    std::atomic<bool> taskPending{false};
};

class WorkerTasks;

// add may run on several threads at once, each for its own path. Everything else walks the
// records without the lock and must not overlap with add or with each other.
class EntityManager final : public TransformManager<EntityManagerRecord> {
public:
    EntityManager();
    // Waits for every pending checksum.
    ~EntityManager();
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    // Registers or updates the entity under its path and writes the record's registration
    // number into it. A geometry entity's checksums are compared on a worker task: add returns
    // at once.
    void add(std::shared_ptr<Entity> entity) override;
    // Keeps the path from the next eraseStaleEntities; an unknown path is ignored.
    void touch(const std::string& path) override;
    // Removes every record neither added nor touched since the flags were last cleared and
    // lists it as deleted under its external id.
    void eraseStaleEntities() override;
    // Removes every record and the deletion list; the numbering goes on where it stopped.
    void clear() override;

    // After a successful send: nothing dirty, nothing touched, nothing deleted.
    void clearDirtyFlags();
    // Removes the record and lists {path, -1} as deleted; false when the path is unknown.
    bool erase(const std::string& path);

    // In path order, after every pending checksum has finished.
    std::vector<std::shared_ptr<Entity>> getAllEntities();
    std::vector<std::shared_ptr<Entity>> getDirtyGeometries();
    // A geometry entity that only moved comes as a pooled plain transform with its path, order
    // and transform fields, so the mesh does not go out again.
    std::vector<std::shared_ptr<Entity>> getDirtyTransforms();

    void waitTasks();

private:
    void addTransform(std::shared_ptr<Entity> entity);
    void addGeometry(std::shared_ptr<Entity> entity);
    // The record's task must have finished before the record is read, changed again or
    // removed.
    void finishTask(EntityManagerRecord& record);
    template <class Work>
    void startTask(EntityManagerRecord& record, Work&& work);

    std::unique_ptr<WorkerTasks> tasks;
};

}  // namespace ms
