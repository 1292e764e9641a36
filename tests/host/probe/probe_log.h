// What the host probe deliverable records about the host that drives it, and the switches that
// make it behave in ways a test needs. The test reaches it through the exported wvprobe_log().
#pragma once

#include <cstdint>

// Declared pins of the probe (audio-side positions in the comments).
enum ProbePin : std::int32_t {
  PROBE_IN,     // 0 "In"     in   fsample  default "5"
  PROBE_MODE,   // 1 "Mode"   in   enum     "One=1,Two=2,Three=3", default "2"
  PROBE_COUNT,  // 2 "Count"  in   int      default "7"
  PROBE_FLAG,   // 3 "Flag"   in   bool     default "1"
  PROBE_GAIN,   // 4 "Gain"   in   float    default "0.25"
  PROBE_LABEL,  // 5 "Label"  in   text     default "hello"
  PROBE_EDONLY, // - "EdOnly" in   int      editor only
  PROBE_SHARED, // 6 "Shared" in   text     on both sides
  PROBE_OUT,    // 7 "Out"    out  fsample  In x 2; In x 3 once "Mode" is 3
  PROBE_REPORT, // 8 "Report" out  int      Count x 10, announced on every change of "Count"
  PROBE_PIN_TOTAL
};
inline constexpr std::int32_t PROBE_AUDIO_PINS = 9;

struct ProbeEntry {
  char what[12];       // "rate", "block", "open", "status", "process", "timed", "gopen",
                       // "pinchg", "wbegin", "wend", "wide"
  std::uint32_t clock; // SampleClock() at the time (processing side)
  std::int32_t a;      // status: position; process: offset; pinchg: pin; gopen: flag
  std::int32_t b;      // status: status; process: frames; timed: the event's time stamp
  std::int32_t c;      // status: the variable as an integer; process: the process function (1, 2)
  float f;             // rate; status: the variable as a float; process: In at the first frame
  char text[64];       // status: the text variable; pinchg: the pin's text
};

struct ProbeLog {
  // Switches, read at the moment they matter.
  std::int32_t sleep_after_calls; // HC_SLEEP once this many calls ran since the last status
  std::int32_t post_offset;       // a change of "Count" posts EV_TIMED_DATA this many frames on
  std::int32_t misbehave;         // open sends requests a host must survive
  std::int32_t calls_since_status;
  std::int32_t count;
  ProbeEntry entries[8192];
};

using ProbeLogFn = ProbeLog* (*)();
