// Protocol messages: the shared header, then each kind's body.
#include "ms/Message.h"

#include <stdexcept>

#include "ms/Serialization.h"

namespace ms {

void Message::serialize(std::ostream& os) const {
    // Every message kind starts with these four header fields in this order, and each subclass
    // writes its body right after calling this.
    write(os, protocolVersion);
    write(os, sessionId);
    write(os, messageId);
    write(os, timestamp);
}

void Message::deserialize(std::istream& is) {
    read(is, protocolVersion);
    // The version is checked as soon as it is read, so a stream of another protocol version throws
    // before any further header field or body is parsed.
    if (protocolVersion != kProtocolVersion)
        throw std::runtime_error(kProtocolVersionMismatch);
    read(is, sessionId);
    read(is, messageId);
    read(is, timestamp);
}

// The scene comes from Scene::create, so a default-built message already has a scene for the
// sender to fill.
SetMessage::SetMessage() : scene(Scene::create()) {}

void SetMessage::serialize(std::ostream& os) const {
    Message::serialize(os);
    scene->serialize(os);
}

void SetMessage::deserialize(std::istream& is) {
    Message::deserialize(is);
    // The body is read into a new scene and swapped in only once it has parsed, so a throw
    // part-way leaves the previous scene in place.
    std::shared_ptr<Scene> fresh = Scene::create();
    fresh->deserialize(is);
    scene = std::move(fresh);
}

void DeleteMessage::serialize(std::ostream& os) const {
    Message::serialize(os);
    // The three lists always go in this order, and deserialize reads them back in the same order.
    writeList(os, deletedEntities);
    writeList(os, deletedList2);
    writeList(os, deletedList3);
}

void DeleteMessage::deserialize(std::istream& is) {
    Message::deserialize(is);
    readList(is, deletedEntities);
    readList(is, deletedList2);
    readList(is, deletedList3);
}

void FenceMessage::serialize(std::ostream& os) const {
    static constexpr std::uint8_t kFiller[3] = {};
    Message::serialize(os);
    write(os, type);
    write(os, fenceText);
    write(os, sceneName);
    write(os, flag);
    // Three zero bytes follow flag; deserialize reads the same three and discards them.
    for (std::uint8_t zero : kFiller)
        write(os, zero);
}

void FenceMessage::deserialize(std::istream& is) {
    Message::deserialize(is);
    read(is, type);
    read(is, fenceText);
    read(is, sceneName);
    read(is, flag);
    std::uint8_t filler[3];
    for (std::uint8_t& byte : filler)
        read(is, byte);
}

void QueryMessage::serialize(std::ostream& os) const {
    Message::serialize(os);
    write(os, queryType);
}

void QueryMessage::deserialize(std::istream& is) {
    Message::deserialize(is);
    read(is, queryType);
}

void ResponseMessage::serialize(std::ostream& os) const {
    Message::serialize(os);
    writeList(os, text);
}

void ResponseMessage::deserialize(std::istream& is) {
    Message::deserialize(is);
    readList(is, text);
}

}  // namespace ms
