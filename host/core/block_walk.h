// The block walk: how every host runs one processing instance through one block. The engine, the
// LV2 unit and the validator's host all walk their blocks here, each with its own queue, buffers
// and clock, provided as named hooks of its host type; the walk calls them as members of Host,
// directly (the engine's per-block path runs it), never through a virtual table.
//
// The rules, in frames counted from the block's first frame, [0, frames):
//  1. At each frame the walk reaches, everything due there is delivered before the frames from it
//     on are processed (DeliverAt, usually through DeliverDue below); a block of no frames
//     delivers nothing, and what is due waits for the next block.
//  2. The process function is called for the stretches between: from the frame reached to the
//     next frame at which something is due or the host ends a call (NextStop), or to the block's
//     end. With nothing due the block is one call.
//  3. An instance that is asleep (it sent HC_SLEEP) or has no process function is not called: its
//     outputs hold their last sample over the stretch (Hold).
//  4. An EV_PIN_STATUS event wakes a sleeping instance, before its handler runs: a module may ask
//     to sleep from the handler and then stays asleep; one asleep is called again once it hears
//     of a pin.
//  5. An event is delivered with the clock it is delivered at as its time stamp (one due earlier
//     than the frame reached is delivered there), and with no `next`.
//  6. At one frame at most MAX_EVENTS_AT_ONE_CLOCK events are delivered: a module that posts an
//     event for "now" from every event it hears would otherwise never let the clock move. The
//     host drops what is still due there (DropDue).
//
// The hooks of a host type (frames as above; `from` and `to` bound the stretch [from, to)):
//   void DeliverAt(std::int32_t frame)    rule 1: every event due at `frame`, those the module
//                                         posts for it meanwhile included
//   std::int32_t NextStop(std::int32_t frame, std::int32_t end)
//                                         rule 2: the first frame after `frame` at which an event
//                                         is due or the host ends a call; `end` if none comes
//                                         before it. A frame not after `frame` is taken as the
//                                         next one, so that every walk ends.
//   bool Asleep()                         rule 3
//   void Hold(std::int32_t from, std::int32_t to)   the outputs hold their last sample
//   void Call(std::int32_t from, std::int32_t to)   one process call; the outputs' last samples
//                                                   are what it wrote last
//   void Reached(std::int32_t frame)      the frames before `frame` are done: the clock is there
// and, for delivering an event (DeliverEvent):
//   void Wake()                           rule 4: an EV_PIN_STATUS event arrives
//   void Handle(WVEvent& event)           the record's event handler hears the event
// and, for DeliverDue:
//   bool Due(std::int32_t frame)          an event is due at `frame` (or earlier)
//   void DeliverNext(std::int32_t frame)  takes the first of them and delivers it (DeliverEvent)
//   void DropDue(std::int32_t frame)      rule 6: drops every event still due at `frame`
// A host that audits what the instance does around each call and delivery (the validator) says
// so with `static constexpr bool AUDITS = true;` and provides these as well (a host that says so
// and lacks them does not compile; one that does not say so audits nothing):
//   void AuditCall(std::int32_t from, std::int32_t to)   after each process call, never after a
//                                                        held stretch
//   void AuditDelivery(const WVEvent& event)             after each delivery
#pragma once

#include "wv_sdk2/wv_boundary.h"

#include <cstdint>

namespace wvhost::kit {

inline constexpr int MAX_EVENTS_AT_ONE_CLOCK = 10000;

template <class Host>
concept WVAuditingHost = requires {
  requires Host::AUDITS;
};

// Delivers one event at `clock` (rules 4 and 5).
template <class Host> inline void DeliverEvent(Host& host, WVEvent& event, std::uint32_t clock) {
  event.time_stamp = clock;
  event.next = nullptr;
  if (event.event_type == EV_PIN_STATUS) {
    host.Wake();
  }
  host.Handle(event);
  if constexpr (WVAuditingHost<Host>) {
    host.AuditDelivery(event);
  }
}

// Delivers what is due at `frame`, those posted for it while they are heard included (rule 6).
template <class Host> inline void DeliverDue(Host& host, std::int32_t frame) {
  for (int delivered = 0; host.Due(frame); ++delivered) {
    if (delivered == MAX_EVENTS_AT_ONE_CLOCK) {
      host.DropDue(frame);
      return;
    }
    host.DeliverNext(frame);
  }
}

// One stretch [from, to): a call, or the outputs held (rule 3).
template <class Host> inline void RunStretch(Host& host, std::int32_t from, std::int32_t to) {
  if (host.Asleep()) {
    host.Hold(from, to);
    return;
  }
  host.Call(from, to);
  if constexpr (WVAuditingHost<Host>) {
    host.AuditCall(from, to);
  }
}

// Frames [0, frames) of one instance's block (rules 1 and 2).
template <class Host> inline void WalkBlock(Host& host, std::int32_t frames) {
  for (std::int32_t frame = 0; frame < frames;) {
    host.DeliverAt(frame);
    std::int32_t next = host.NextStop(frame, frames);
    next = next <= frame ? frame + 1 : next < frames ? next : frames;
    RunStretch(host, frame, next);
    frame = next;
    host.Reached(frame);
  }
}

} // namespace wvhost::kit
