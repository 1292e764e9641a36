// Checks of the entry points and the records: loading, the identity, makeModule's rules, the
// record's layout and the opcodes a module does not know.
#include "checks.h"

#include "editor_host.h"
#include "scenario.h"

#include "wv_sdk2/it_enum_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

namespace wvhost::validate {
namespace {

// The two ends of the 32-bit range. They are passed as index and as opcode, so that a module which
// does arithmetic on the number before testing it is exercised at the edges.
constexpr std::int32_t VL_INT_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t VL_INT_MAX = std::numeric_limits<std::int32_t>::max();

// Recognisable values the host puts into records before a module fills them.
const char VL_UNSET_TEXT[] = "(unset by the module)";
// A reserved field that still holds this after the call counts as untouched; both identity checks
// compare against it.
constexpr std::int32_t VL_RESERVED_PATTERN = 0x5A5A5A5A;

// Gives the fields known starting values, so that an unwritten field can be told from a written
// one after the call. The three texts share one address, and the checks look for that address, not
// for the characters. The caller chooses `flags`, because CheckIdentity needs two different
// starting values.
void FillProperties(WVModuleProperties& props, std::int32_t flags) {
  props.name = VL_UNSET_TEXT;
  props.id = VL_UNSET_TEXT;
  props.about = VL_UNSET_TEXT;
  props.reserved = VL_RESERVED_PATTERN;
  props.flags = flags;
  props.sdk_version = -7;
}

// Answers the complaint about one text field, or an empty string when there is none. The order
// matters: the preset is recognised by its address first, and null is ruled out before value[0] is
// read.
std::string TextField(const char* field, const char* value) {
  if (value == VL_UNSET_TEXT) {
    return std::string("left ") + field + " unwritten";
  }
  if (value == nullptr) {
    return std::string("wrote a null ") + field;
  }
  if (value[0] == '\0') {
    return std::string("wrote an empty ") + field + " text";
  }
  return {};
}

} // namespace

// --- load ----------------------------------------------------------------------------------------

WVCheckResult CheckLoad(WVCheckContext&) {
  return Pass();
} // reached only once it has loaded

// --- identity ------------------------------------------------------------------------------------

WVCheckResult CheckIdentity(WVCheckContext& ctx) {
  // Problems are collected instead of returned at the first one, so that a single run lists
  // everything found in the identity record.
  WVFindings findings;
  // Two different presets show whether the module writes `flags` at all.
  constexpr std::int32_t PRESET_A = 0x00AB0000;
  constexpr std::int32_t PRESET_B = 0x00CD0000;
  WVModuleProperties a;
  WVModuleProperties b;
  FillProperties(a, PRESET_A);
  FillProperties(b, PRESET_B);
  SetStep("getModuleProperties(0)");
  // Only the first call's answer is judged. The second call is made for its record: set beside the
  // first, it shows whether flags and texts stay the same from call to call.
  const std::int32_t answer = ctx.plugin.get_properties(0, &a);
  ctx.plugin.get_properties(0, &b);
  if (answer != 1) {
    findings.Add("getModuleProperties(0) answered " + std::to_string(answer) + ", not 1");
  }
  if (a.sdk_version != WV_SDK_VERSION) {
    findings.Add("sdk_version is " + std::to_string(a.sdk_version) + ", not " +
                 std::to_string(WV_SDK_VERSION));
  }
  for (const auto& [field, value] :
       {std::pair{"name", a.name}, std::pair{"id", a.id}, std::pair{"about", a.about}}) {
    const std::string problem = TextField(field, value);
    if (!problem.empty()) {
      findings.Add(problem);
    }
  }
  if (a.reserved != VL_RESERVED_PATTERN) {
    findings.Add("wrote the reserved field, which the module never touches");
  }
  // One record that differs from its preset is enough to prove a write. With a single preset, a
  // module that happened to store 0x00AB0000 would look as if it had written nothing; here b would
  // then no longer hold 0x00CD0000.
  const bool wrote_flags = a.flags != PRESET_A || b.flags != PRESET_B;
  if (wrote_flags) {
    // A module that ORs a bit into the host's value ends with 0x00AB in the upper half of one
    // record and 0x00CD in the other, so the two disagree. Only when they agree is the value the
    // module's own, and only then is MF_EDITOR looked for.
    if (a.flags != b.flags) {
      findings.Add(
          "flags depend on what the host put there: " + Hex(static_cast<std::uint32_t>(a.flags)) +
          " and " + Hex(static_cast<std::uint32_t>(b.flags)));
    } else if ((a.flags & MF_EDITOR) == 0) {
      findings.Add("wrote flags " + Hex(static_cast<std::uint32_t>(a.flags)) +
                   " without MF_EDITOR (a deliverable without an editor leaves flags as the host "
                   "supplied them)");
    }
  }
  // Equal addresses match, which covers two nulls. One null against a text is a difference, and
  // strcmp runs only when neither pointer is null.
  const auto same = [](const char* x, const char* y) {
    return x == y || (x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
  };
  // A text left at its preset has the same address in both records and passes here; TextField has
  // already reported it.
  if (!same(a.name, b.name) || !same(a.id, b.id) || !same(a.about, b.about)) {
    findings.Add("the identity texts differ between two calls");
  }
  return findings.Result();
}

WVCheckResult CheckIdentityIndex(WVCheckContext& ctx) {
  WVFindings findings;
  for (const std::int32_t index : {1, 2, -1, VL_INT_MIN, VL_INT_MAX}) {
    // Each index gets a freshly filled record, so that what one call wrote can neither hide nor
    // imitate a write by the next.
    WVModuleProperties props;
    FillProperties(props, 0x00AB0000);
    SetStep("getModuleProperties(%d)", index);
    const std::int32_t answer = ctx.plugin.get_properties(index, &props);
    const std::string call = "getModuleProperties(" + std::to_string(index) + ")";
    if (answer != 0) {
      findings.Add(call + " answered " + std::to_string(answer) + " (only index 0 is served)");
    }
    // An index that is refused still gets the version written. An untouched field would show up in
    // the message as -7, the value from FillProperties.
    if (props.sdk_version != WV_SDK_VERSION) {
      findings.Add(call + " left sdk_version at " + std::to_string(props.sdk_version) +
                   " (it is written for every index)");
    }
    // The texts are compared by address, so a module that stored its own copy of the same
    // characters would still be found to have written them.
    if (props.name != VL_UNSET_TEXT || props.id != VL_UNSET_TEXT || props.about != VL_UNSET_TEXT ||
        props.flags != 0x00AB0000 || props.reserved != VL_RESERVED_PATTERN) {
      findings.Add(call + " wrote more than sdk_version");
    }
  }
  return findings.Result();
}

// --- make-module-rules ---------------------------------------------------------------------------

WVCheckResult CheckMakeModuleRules(WVCheckContext& ctx) {
  WVFindings findings;
  const bool editor = ctx.plugin.HasEditor();
  // Each pair breaks at least one rule: an index other than 0 combined with type 1 or 2, or index
  // 0 with a type other than 1 and 2. The valid pairs (0, 1) and (0, 2) are tried separately
  // below.
  static const std::pair<std::int32_t, std::int32_t> REFUSED[] = {
      {1, 1}, {-1, 1}, {2, 1}, {1, 2}, {0, 0}, {0, 3}, {0, -1}, {0, 100}, {VL_INT_MIN, 1}};
  std::string bad_index, bad_type;
  for (const auto& [index, type] : REFUSED) {
    SetStep("makeModule(%d, %d)", index, type);
    // Whatever comes back is never driven: its kind is unknown.
    void* made = ctx.plugin.make_module(index, type, &WVProcInstance::Callback, nullptr);
    if (made != nullptr) {
      // The index decides which rule was broken, since a wrong index must be refused whatever the
      // type. If (0, 3) and (0, 100) both answer a record, bad_type becomes "makeModule(0, 3),
      // makeModule(0, 100)" and yields one finding instead of two.
      std::string& list = index != 0 ? bad_index : bad_type;
      list += (list.empty() ? "makeModule(" : ", makeModule(") + std::to_string(index) + ", " +
              std::to_string(type) + ")";
    }
  }
  if (!bad_index.empty()) {
    findings.Add(bad_index + " answered a record; only index 0 is served");
  }
  if (!bad_type.empty()) {
    findings.Add(bad_type + " answered a record; only types 1 and 2 exist");
  }
  WVAudit audit;
  {
    // The inner scope ends this instance before the editor is made, so the two creations are
    // tested apart from each other.
    WVProcInstance instance(ctx.plugin, audit);
    if (!instance.Create()) {
      findings.Add("makeModule(0, 1) answered null");
    }
  }
  WVEditorHost host(ctx.plugin, audit, {});
  // Creation is tried whether or not MF_EDITOR is set, because flag and answer must agree in both
  // directions: a declared editor must exist, and an undeclared one must be refused with null.
  const bool made = host.Create();
  if (editor && !made) {
    findings.Add("MF_EDITOR is set but makeModule(0, 2) answered null");
  } else if (!editor && made) {
    findings.Add("makeModule(0, 2) answered an editor record although MF_EDITOR is not set");
  }
  return findings.Result();
}

// --- record-layout -------------------------------------------------------------------------------

namespace {

// The module record's fields, in two fresh instances made with different host data.
void CheckModuleRecord(const WVProcInstance& a, const WVProcInstance& b, const void* host_a,
                       WVFindings& findings) {
  const WVModuleRecord& r = *a.record();
  unsigned char bytes[4];
  // Copying the bytes out shows how the number lies in memory. They are looked at only when the
  // number itself is right, so that test concerns byte order alone: "WVPL" is stored lowest byte
  // first, as 4C 50 56 57.
  std::memcpy(bytes, &r.magic, 4);
  if (r.magic != WV_MODULE_MAGIC) {
    findings.Add("the module record's magic is " + Hex(r.magic) + ", not " + Hex(WV_MODULE_MAGIC) +
                 " (\"WVPL\")");
  } else if (bytes[0] != 0x4C || bytes[1] != 0x50 || bytes[2] != 0x56 || bytes[3] != 0x57) {
    findings.Add("the module record's magic is not the bytes 4C 50 56 57");
  }
  if (r.version != 1) {
    findings.Add("the module record's version is " + std::to_string(r.version) + ", not 1");
  }
  // Instance b has already been made with its own pointer by now, so a module that keeps the host
  // data in one place for all records is caught here as well.
  if (r.host_data != host_a) {
    findings.Add("the module record's host_data is not the pointer given to makeModule, bit for "
                 "bit");
  }
  if (r.object == nullptr) {
    findings.Add("the module record's object is null");
  }
  if (r.dispatcher == nullptr || r.process_function == nullptr || r.event_handler == nullptr) {
    findings.Add("the module record lacks an entry (dispatcher, process_function or "
                 "event_handler is null)");
  }
  // All the words are folded into one flag, so that several non-zero words give one finding.
  bool reserved_zero = r.reserved1 == 0;
  for (const std::int32_t word : r.reserved2) {
    reserved_zero = reserved_zero && word == 0;
  }
  if (!reserved_zero) {
    findings.Add("the module record's reserved words are not all 0");
  }
  // Separate records alone are not enough: two records that share one object would still mix the
  // state of two instances.
  if (a.record() == b.record() || r.object == b.record()->object) {
    findings.Add("two makeModule(0, 1) calls answered the same record or object");
  }
}

// MD_GET_PROCESS_INFO: one record per library, pointing at the asking instance's handle.
void CheckProcessInfo(WVProcInstance& a, WVProcInstance& b, WVFindings& findings) {
  // Instance a must be asked before b. The answer is one record shared by the library, whose
  // handle is expected to move to whichever instance asked last.
  SetStep("MD_GET_PROCESS_INFO");
  auto* info_a = reinterpret_cast<WVProcessInfo*>(a.Dispatch(MD_GET_PROCESS_INFO));
  if (info_a == nullptr) {
    findings.Add("MD_GET_PROCESS_INFO answered null");
  } else {
    // The handle is followed to its code only in the next branch, once this test has ruled out a
    // null handle and a wrong handle size.
    if (info_a->version != 1 ||
        info_a->handle_size != static_cast<std::int32_t>(sizeof(WVProcessHandle)) ||
        info_a->handle == nullptr) {
      findings.Add("MD_GET_PROCESS_INFO's record reads version " + std::to_string(info_a->version) +
                   ", handle_size " + std::to_string(info_a->handle_size) +
                   (info_a->handle == nullptr ? ", a null handle" : "") + " (expected 1, " +
                   std::to_string(sizeof(WVProcessHandle)) + ")");
    } else if (info_a->handle->code != a.record()->process_function) {
      findings.Add("MD_GET_PROCESS_INFO's handle code is not the record's process_function");
    }
    // Saved before b asks. The second call rewrites the handle in the same record, so reading
    // info_a->handle afterwards would compare b's handle with itself.
    WVProcessHandle* const handle_a = info_a != nullptr ? info_a->handle : nullptr;
    auto* info_b = reinterpret_cast<WVProcessInfo*>(b.Dispatch(MD_GET_PROCESS_INFO));
    // When this test is passed, info_b equals info_a and is therefore not null, which is what lets
    // the next branch read through it.
    if (info_b != info_a) {
      findings.Add("MD_GET_PROCESS_INFO answered another record for a second instance (there is "
                   "one per library)");
    } else if (info_b->handle == nullptr || info_b->handle == handle_a ||
               info_b->handle->code != b.record()->process_function) {
      findings.Add("MD_GET_PROCESS_INFO asked by a second instance does not point at that "
                   "instance's handle");
    }
  }
}

// The editor record's fields, for a deliverable that declares an editor.
void CheckEditorRecord(WVCheckContext& ctx, WVAudit& audit,
                       const std::vector<WVPinDescription>& pins, WVFindings& findings) {
  // Setting the lowest bit keeps the pointer from being null: a draw of 0 becomes 1. The bit also
  // survives the cast where pointers are 32 bits wide.
  auto* const host_e = reinterpret_cast<void*>(static_cast<std::uintptr_t>(ctx.rng.Next() | 1));
  WVEditorHost editor(ctx.plugin, audit, pins);
  // The fields can be read only after a successful Create, since record() has nothing to show
  // before it.
  if (!editor.Create(host_e)) {
    findings.Add("makeModule(0, 2) answered null although MF_EDITOR is set");
  } else {
    const WVGuiRecord& g = *editor.record();
    if (g.magic != WV_GUI_MAGIC) {
      findings.Add("the editor record's magic is " + Hex(g.magic) + ", not " + Hex(WV_GUI_MAGIC) +
                   " (\"WVPM\")");
    }
    if (g.version != 1) {
      findings.Add("the editor record's version is " + std::to_string(g.version) + ", not 1");
    }
    if (g.host_data != host_e) {
      findings.Add("the editor record's host_data is not the pointer given to makeModule, bit "
                   "for bit");
    }
    if (g.dispatcher == nullptr || g.object == nullptr) {
      findings.Add("the editor record's dispatcher or object is null");
    }
    bool zero = true;
    for (const std::int32_t word : g.reserved) {
      zero = zero && word == 0;
    }
    if (!zero) {
      findings.Add("the editor record's reserved words are not all 0");
    }
  }
}

} // namespace

WVCheckResult CheckRecordLayout(WVCheckContext& ctx) {
  WVFindings findings;
  WVAudit audit;
  // An arbitrary bit pattern: the module must keep it, never read it.
  auto* const host_a = reinterpret_cast<void*>(static_cast<std::uintptr_t>(ctx.rng.Next() | 1));
  auto* const host_b = reinterpret_cast<void*>(static_cast<std::uintptr_t>(ctx.rng.Next() | 1));
  // Both instances are alive together, so that their records and objects can be compared and the
  // shared process info can be asked for by each.
  WVProcInstance a(ctx.plugin, audit);
  WVProcInstance b(ctx.plugin, audit);
  Make(a, host_a);
  Make(b, host_b);
  CheckModuleRecord(a, b, host_a, findings);
  // Stops here on any finding, because the steps below call through process_function and the
  // dispatcher, which CheckModuleRecord may just have found to be null.
  if (!findings.empty()) {
    return findings.Result();
  }
  // The process function of a fresh record returns at once, whatever it is given.
  SetStep("process_function called before MD_OPEN");
  const WVModuleRecord& r = *a.record();
  // Neither call has a result to compare; returning at all is the test. They must come before
  // Open, since the rule concerns a record that has not been opened.
  r.process_function(r.object, 0, 0);
  r.process_function(r.object, 3, 5);

  // From here on the instances are configured and then opened, in that order, before
  // MD_GET_PROCESS_INFO is sent to them.
  a.Configure(48000.0f, 64);
  b.Configure(48000.0f, 64);
  a.Open();
  b.Open();
  CheckProcessInfo(a, b, findings);

  if (ctx.plugin.HasEditor()) {
    CheckEditorRecord(ctx, audit, a.pins(), findings);
  }
  return findings.Result();
}

// --- unknown-opcodes -----------------------------------------------------------------------------

WVCheckResult CheckUnknownOpcodes(WVCheckContext& ctx) {
  WVCheckOpening opening(ctx);
  auto& [findings, audit, instance] = opening;
  static const std::int32_t UNKNOWN[] = {4,  5,   9,    11, 14,         15,        20,
                                         99, 100, 1000, -1, VL_INT_MIN, VL_INT_MAX};
  // Runs the same questions on the instance in its current state. It is called once before and
  // once after MD_OPEN, and `when` tells the two apart in the findings.
  auto ask = [&](const char* when) {
    for (const std::int32_t opcode : UNKNOWN) {
      // The arguments are deliberately not zero, so that a module which merely hands one of them
      // back is not mistaken for one that answers 0.
      const wv_intptr answer = instance.Dispatch(opcode, 1, 2, nullptr, 0.5f);
      if (answer != 0) {
        findings.Add("dispatcher opcode " + std::to_string(opcode) + " answered " +
                     std::to_string(answer) + " " + when);
      }
    }
    for (const std::int32_t index : {0, 5, -2}) {
      if (instance.Dispatch(MD_HOST_NOTICE, index) != 0) {
        findings.Add(std::string("MD_HOST_NOTICE answered other than 0 ") + when);
      }
    }
    if (instance.Dispatch(MD_HOST_REQUEST, 3, 4, nullptr) != 0) {
      findings.Add(std::string("MD_HOST_REQUEST answered other than 0 ") + when);
    }
  };
  ask("before MD_OPEN");
  instance.Configure(44100.0f, 256);
  instance.Open();
  ask("after MD_OPEN");
  {
    // The instance still works; what its processing does is other checks' business.
    WVAudit processing;
    // Processing notes go to an audit of their own that is never reported. The shared audit has to
    // be put back before this scope ends, because `processing` is destroyed there while the
    // instance lives on.
    instance.set_audit(processing);
    WVBlockPlanner planner(instance.Slots(), 256, false, ctx.rng);
    instance.RunBlock(planner.Next());
    instance.set_audit(audit);
  }

  if (ctx.plugin.HasEditor()) {
    WVEditorHost editor(ctx.plugin, audit, instance.pins());
    // An editor that cannot be created is passed over without a finding; CheckMakeModuleRules
    // reports that case.
    if (editor.Create()) {
      editor.Open(false);
      for (const std::int32_t opcode : {13, 14, 100, -1, VL_INT_MIN, VL_INT_MAX}) {
        const wv_intptr answer = editor.Dispatch(opcode, 1, 2, nullptr, 0.5f);
        if (answer != 0) {
          findings.Add("editor opcode " + std::to_string(opcode) + " answered " +
                       std::to_string(answer));
        }
      }
      // These opcodes have names, yet the expected answer is the same 0. GD_OPCODE_10 is kept out
      // of the list because it may answer 1 as well.
      for (const std::int32_t opcode :
           {GD_OPCODE_6, GD_OPCODE_8, GD_OPCODE_9, GD_OPCODE_11, GD_OPCODE_12}) {
        if (editor.Dispatch(opcode, 1, 2, nullptr, 0.0f) != 0) {
          findings.Add("editor opcode " + std::to_string(opcode) + " answered other than 0");
        }
      }
      const wv_intptr ten = editor.Dispatch(GD_OPCODE_10);
      if (ten != 0 && ten != 1) {
        findings.Add("GD_OPCODE_10 answered " + std::to_string(ten) + ", not 0 or 1");
      }
      // A last paint shows that the editor still works after the odd calls. If it answers other
      // than 0, Paint notes that under editor_requests, which is reported below.
      editor.Paint();
    }
  }
  if (!audit.Clean(WVAuditKind::host_calls)) {
    findings.Add(audit.Report(WVAuditKind::host_calls));
  }
  if (!audit.Clean(WVAuditKind::editor_requests)) {
    findings.Add(audit.Report(WVAuditKind::editor_requests));
  }
  return findings.Result();
}

} // namespace wvhost::validate
