// Decoding the message that follows a command code, from any value reader: the stand-in feeds it
// a connection, tests and the fuzz target bytes in memory.
#pragma once

#include <cstdint>

#include "orvel/connector/ValueReader.h"
#include "orvel/peers/ReceivedMessage.h"

namespace orvel::peers {

// The two commands whose message goes on after the renderer's reply, as a scene exchange.
bool isSyncRequest(std::int32_t command);

// Reads the body of message.command into message: all of it, or for a sync request the scene
// name that comes before the reply. An unknown command or a malformed body leaves its reason in
// in.problem(); bytes after the body are the caller's to refuse.
void readMessageBody(connector::ValueReader& in, ReceivedMessage& message);

}  // namespace orvel::peers
