// The protocol's messages: a scene update, removed objects, the fences around one update, a
// question and its answer. The HTTP path tells the server which kind a body holds.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ms/Entity.h"
#include "ms/Scene.h"

namespace ms {

inline constexpr std::int32_t kProtocolVersion = 126;
inline constexpr const char* kProtocolVersionMismatch = "Protocol version doesn't match";

// Every message starts with the same 20-byte header. A reader meeting another protocol version
// throws std::runtime_error kProtocolVersionMismatch after reading only that word.
class Message {
public:
    Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    virtual ~Message() = default;

    virtual void serialize(std::ostream& os) const;
    virtual void deserialize(std::istream& is);

    std::int32_t protocolVersion = kProtocolVersion;
    std::int32_t sessionId = -1;
    std::int32_t messageId = 0;
    std::int64_t timestamp = 0;  // steady clock, nanoseconds
};

// A scene update. Never without a scene: construction takes an empty one from the pool.
class SetMessage : public Message {
public:
    SetMessage();

    // Writes the scene after refreshing its flags and hash.
    void serialize(std::ostream& os) const override;
    // Reads into a fresh scene; only a scene that passes its hash check replaces the held one.
    void deserialize(std::istream& is) override;

    std::shared_ptr<Scene> scene;
};

class DeleteMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    std::vector<Identifier> deletedEntities;
    std::vector<Identifier> deletedList2;
    std::vector<Identifier> deletedList3;
};

// Opens (type 1) or closes (type 2) one update.
class FenceMessage : public Message {
public:
    enum Type : std::int32_t {
        Unset = 0,
        Begin = 1,
        End = 2,
    };

    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    std::int32_t type = Unset;
    std::string fenceText;
    std::string sceneName;
    std::uint8_t flag = 0;  // followed by 3 zero bytes on the wire
};

class QueryMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    std::int32_t queryType = 0;
};

class ResponseMessage : public Message {
public:
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;

    std::vector<std::string> text;
};

}  // namespace ms
