// The status line of the converter panel: a lamp at the left, the status text beside it and an
// information text at the right edge, each value changed through its setter and repainted.
#pragma once

#include <cstdint>

#include "host/UserArea.h"
#include "orvel/shell/SpinLock.h"

namespace orvel::shell {

// The lamp: 0 not connected, 1 connected and idle, 2 working, 3 error; other values draw black.
using StatusLampState = std::int32_t;
inline constexpr StatusLampState LampNotConnected = 0;
inline constexpr StatusLampState LampConnected = 1;
inline constexpr StatusLampState LampWorking = 2;
inline constexpr StatusLampState LampError = 3;

// The lamp's colour, each component the 0-to-255 value divided by 255.
host::Vector LampColour(StatusLampState state);

// The setters may be called from any thread; each value has its own lock, held only while that
// value is copied or drawn. No lock may be held when the area is destroyed.
class OrvelStatusUserArea : public host::GeUserArea {
public:
    // Each stores its value, then asks for a repaint.
    void SetState(StatusLampState state);
    void SetStatusText(const host::String& text);
    void SetInfoText(const host::String& text);

    // What the area shows now.
    StatusLampState GetState() const;
    host::String GetStatusText() const;
    host::String GetInfoText() const;

    void DrawMsg(host::Int32 x1, host::Int32 y1, host::Int32 x2, host::Int32 y2,
                 const host::BaseContainer& msg) override;
    // Swallows left mouse clicks; every other event goes to the host's handling.
    bool InputEvent(const host::BaseContainer& msg) override;

private:
    // Taken before infoLock_ when both are held.
    mutable SpinLock lengthLock_;
    mutable SpinLock statusLock_;
    mutable SpinLock infoLock_;
    mutable SpinLock stateLock_;
    // Characters of infoText_: where the right-aligned text starts, counted from the right edge.
    host::Int32 infoTextLength_ = 0;
    host::String statusText_;
    host::String infoText_;
    StatusLampState lampState_ = LampNotConnected;
};

}  // namespace orvel::shell
