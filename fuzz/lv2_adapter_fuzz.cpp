// Fuzzes the LV2 adapter as a hostile host drives it: the bytes choose a plug-in with message
// ports, whether the host has a worker (and how much its queues take), a state restored before
// the first run, and then blocks of odd sizes, each with a control sequence of patch:Set texts
// and integers (for the plug-in's parameters, for keys it does not know, with values of other
// types), patch:Get, mouse messages anywhere, events at any time, and a notify buffer of any size.
//
// What must hold: never a crash or a sanitizer report (a write past the notify buffer, a text
// freed twice or never, an undefined cast), and the notify port holds a sequence within the size
// the host gave it.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef WV_FUZZ_LV2_ADAPTER
#error "WV_FUZZ_LV2_ADAPTER names the bundle's adapter library"
#endif
#ifndef WV_FUZZ_LV2_BUNDLE
#error "WV_FUZZ_LV2_BUNDLE names the bundle's folder"
#endif

namespace {

constexpr const char* BASE = "urn:wvpack:lv2:";

// The plug-ins with message ports: their port count, their control port (notify follows it), and
// their parameters.
struct Target {
  const char* id;
  std::uint32_t ports;
  std::uint32_t control;
  std::vector<const char*> params;
};
const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"gaterow-sequencer", 7, 5, {"gates_array", "gates_seed", "gates_fill_rgb"}},
      {"note-sequencer",
       9,
       7,
       {"notes_array", "notes_seed", "notes_fill_rgb", "notes_steps", "notes_gap", "notes_debug",
        "pitch_octave", "pitch_out"}},
      {"vh_arraytoseq", 4, 2, {"array"}},
      {"vh_multislider", 6, 4, {"shape"}},
      {"vh_counter", 10, 8, {"random_seed"}},
  };
  return targets;
}

// The bytes of the input, read front to back; past the end every read is 0.
class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_at < m_size; }
  std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::int32_t Int() { return static_cast<std::int32_t>(Word() | (std::uint32_t{Word()} << 16)); }
  std::string Text(std::size_t size) {
    std::string text;
    while (text.size() < size && More()) {
      text += static_cast<char>(Byte());
    }
    return text;
  }

private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

std::map<std::string, LV2_URID>& Ids() {
  static std::map<std::string, LV2_URID> ids;
  return ids;
}
LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) {
  auto& ids = Ids();
  return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}
LV2_URID Map(const std::string& uri) {
  return MapUri(nullptr, uri.c_str());
}

// A host's worker whose queues take `room` jobs and `answer_room` answers a round.
struct Worker {
  std::vector<std::string> jobs, answers;
  std::size_t room = 0, answer_room = 0;

  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                    const void* data) {
    auto& worker = *static_cast<Worker*>(handle);
    if (worker.jobs.size() >= worker.room) {
      return LV2_WORKER_ERR_NO_SPACE;
    }
    worker.jobs.emplace_back(static_cast<const char*>(data), size);
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                   const void* data) {
    auto& worker = *static_cast<Worker*>(handle);
    if (worker.answers.size() >= worker.answer_room) {
      return LV2_WORKER_ERR_NO_SPACE;
    }
    worker.answers.emplace_back(static_cast<const char*>(data), size);
    return LV2_WORKER_SUCCESS;
  }
};

struct Saved {
  std::map<LV2_URID, std::pair<LV2_URID, std::string>> values;
};
const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                     uint32_t* flags) {
  auto& values = static_cast<Saved*>(handle)->values;
  const auto at = values.find(key);
  if (at == values.end()) {
    return nullptr;
  }
  *size = at->second.second.size();
  *type = at->second.first;
  *flags = 0;
  return at->second.second.data();
}
LV2_State_Status Store(LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) {
  return LV2_STATE_SUCCESS;
}

LV2_Descriptor_Function Descriptors() {
  static LV2_Descriptor_Function function = [] {
    void* library = dlopen(WV_FUZZ_LV2_ADAPTER, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::abort(); // a fuzzer without its adapter finds nothing
    }
    return reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
  }();
  return function;
}

const LV2_Descriptor* Find(const std::string& id) {
  for (std::uint32_t i = 0; const LV2_Descriptor* d = Descriptors()(i); ++i) {
    if (std::string(d->URI) == BASE + id) {
      return d;
    }
  }
  return nullptr;
}

constexpr std::size_t CONTROL_BYTES = 1 << 16;
constexpr std::size_t NOTIFY_BYTES = 1 << 12;
constexpr std::uint8_t GUARD = 0xA5;

// The control sequence of one block, made with the forge from the bytes.
void WriteControl(Reader& in, const Target& target, LV2_Atom_Forge& forge, std::uint8_t* buffer) {
  lv2_atom_forge_set_buffer(&forge, buffer, CONTROL_BYTES);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  const int events = in.Byte() % 24;
  for (int e = 0; e < events; ++e) {
    const std::uint8_t kind = in.Byte();
    // any time: past the block, before the last event, negative
    if (lv2_atom_forge_frame_time(&forge, static_cast<std::int16_t>(in.Word())) == 0) {
      break;
    }
    LV2_Atom_Forge_Frame frame;
    bool ok = true;
    switch (kind % 5) {
    case 0:   // patch:Set
    case 1: { // patch:Set of an integer, or of a value of another type
      const std::uint8_t which = in.Byte();
      const std::string key =
          which < 16 * target.params.size()
              ? BASE + std::string(target.id) + "#" + target.params[which % target.params.size()]
              : BASE + std::string("unknown");
      ok = lv2_atom_forge_object(&forge, &frame, 0, Map(LV2_PATCH__Set)) != 0 &&
           lv2_atom_forge_key(&forge, Map(LV2_PATCH__property)) != 0 &&
           lv2_atom_forge_urid(&forge, Map(key)) != 0 &&
           lv2_atom_forge_key(&forge, Map(LV2_PATCH__value)) != 0;
      if (ok && kind % 5 == 0) {
        const std::uint16_t size = in.Word() % 2048;
        const std::string text = in.Text(size);
        ok = lv2_atom_forge_string(&forge, text.c_str(), static_cast<std::uint32_t>(text.size()));
      } else if (ok && (kind & 0x80) == 0) {
        ok = lv2_atom_forge_int(&forge, in.Int());
      } else if (ok) {
        ok = lv2_atom_forge_float(&forge, static_cast<float>(in.Int()));
      }
      break;
    }
    case 2:
      ok = lv2_atom_forge_object(&forge, &frame, 0, Map(LV2_PATCH__Get)) != 0;
      break;
    case 3: // the panel's mouse, anywhere, with any action
      ok = lv2_atom_forge_object(&forge, &frame, 0, Map("urn:wvpack:lv2:Mouse")) != 0 &&
           lv2_atom_forge_key(&forge, Map("urn:wvpack:lv2:mouseAction")) != 0 &&
           lv2_atom_forge_int(&forge, in.Byte() % 4) != 0 &&
           lv2_atom_forge_key(&forge, Map("urn:wvpack:lv2:mouseX")) != 0 &&
           lv2_atom_forge_int(&forge, static_cast<std::int16_t>(in.Word())) != 0 &&
           lv2_atom_forge_key(&forge, Map("urn:wvpack:lv2:mouseY")) != 0 &&
           lv2_atom_forge_int(&forge, static_cast<std::int16_t>(in.Word())) != 0;
      break;
    default: // an object of no known type, or an atom that is no object
      if ((kind & 0x80) != 0) {
        ok = lv2_atom_forge_object(&forge, &frame, 0, Map("urn:wvpack:lv2:Nothing")) != 0;
      } else {
        lv2_atom_forge_int(&forge, in.Int());
        continue;
      }
      break;
    }
    if (!ok) {
      break; // the buffer is full (the forge's frames are dropped with it)
    }
    lv2_atom_forge_pop(&forge, &frame);
  }
  // (a forge that ran out of room leaves its sequence's size as far as it wrote)
  reinterpret_cast<LV2_Atom_Sequence*>(buffer)->atom.type = Map(LV2_ATOM__Sequence);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Target& target = Targets()[in.Byte() % Targets().size()];
  const LV2_Descriptor* descriptor = Find(target.id);
  if (descriptor == nullptr) {
    std::abort();
  }
  const std::uint8_t host = in.Byte();
  Worker worker;
  LV2_URID_Map map{nullptr, &MapUri};
  LV2_Feature map_feature{LV2_URID__map, &map};
  LV2_Worker_Schedule schedule{&worker, &Worker::Schedule};
  LV2_Feature schedule_feature{LV2_WORKER__schedule, &schedule};
  const bool with_worker = (host & 1) != 0;
  const LV2_Feature* features[] = {&map_feature, with_worker ? &schedule_feature : nullptr,
                                   nullptr};
  LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, WV_FUZZ_LV2_BUNDLE, features);
  if (handle == nullptr) {
    std::abort();
  }
  const auto* interface =
      static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
  const auto* state =
      static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));

  // A state before the first run: texts and integers of the parameters, of any type and size.
  if ((host & 2) != 0) {
    Saved saved;
    const int values = in.Byte() % 4;
    for (int v = 0; v < values; ++v) {
      const std::string key =
          BASE + std::string(target.id) + "#" + target.params[in.Byte() % target.params.size()];
      const std::uint8_t type = in.Byte();
      const std::string bytes = in.Text(in.Word() % 4096);
      saved.values[Map(key)] = {type % 3 == 0   ? Map(LV2_ATOM__String)
                                : type % 3 == 1 ? Map(LV2_ATOM__Int)
                                                : Map(LV2_ATOM__Float),
                                bytes};
    }
    state->restore(handle, &Retrieve, &saved, 0, nullptr);
  }

  std::vector<std::vector<float>> samples(target.ports, std::vector<float>(4096 + 1, 0.0f));
  std::vector<std::uint64_t> control(CONTROL_BYTES / 8);
  std::vector<std::uint64_t> notify(NOTIFY_BYTES / 8);
  for (std::uint32_t p = 0; p < target.ports; ++p) {
    void* buffer = p == target.control       ? static_cast<void*>(control.data())
                   : p == target.control + 1 ? static_cast<void*>(notify.data())
                                             : samples[p].data();
    descriptor->connect_port(handle, p, buffer);
  }
  descriptor->activate(handle);

  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  int blocks = 0;
  while (in.More() && blocks++ < 64) {
    const std::uint8_t what = in.Byte();
    if (what == 0xFF) { // deactivate and activate again
      descriptor->deactivate(handle);
      descriptor->activate(handle);
      continue;
    }
    if (what == 0xFE && (host & 4) != 0) { // save in the middle
      state->save(handle, &Store, nullptr, 0, nullptr);
      continue;
    }
    // control ports and sample inputs: any float, NaN and infinities included
    for (std::uint32_t p = 0; p < target.ports; ++p) {
      if (p != target.control && p != target.control + 1 && (in.Byte() & 7) == 0) {
        const std::int32_t bits = in.Int();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        std::fill(samples[p].begin(), samples[p].end(), value);
      }
    }
    const std::uint32_t frames = in.Word() % 4097;
    WriteControl(in, target, forge, reinterpret_cast<std::uint8_t*>(control.data()));
    const std::uint32_t capacity = in.Word() % (NOTIFY_BYTES + 1);
    auto* bytes = reinterpret_cast<std::uint8_t*>(notify.data());
    std::memset(bytes, GUARD, NOTIFY_BYTES);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
    sequence->atom.type = 0;
    sequence->atom.size = capacity;
    worker.room = (what >> 4) % 4 == 0 ? 0 : (what >> 4) % 4 == 1 ? 1 : SIZE_MAX;
    worker.answer_room = (what & 3) == 0 ? 0 : SIZE_MAX;
    descriptor->run(handle, frames);
    // Nothing past the buffer's size, and a sequence within it.
    for (std::size_t i = std::max<std::size_t>(capacity, sizeof(LV2_Atom)); i < NOTIFY_BYTES; ++i) {
      if (bytes[i] != GUARD) {
        std::abort();
      }
    }
    if (sequence->atom.type == Map(LV2_ATOM__Sequence) &&
        sizeof(LV2_Atom) + sequence->atom.size > capacity) {
      std::abort();
    }
    if (with_worker && (what & 8) != 0) {
      for (const std::string& job : std::exchange(worker.jobs, {})) {
        interface->work(handle, &Worker::Respond, &worker, static_cast<std::uint32_t>(job.size()),
                        job.data());
      }
      for (const std::string& answer : std::exchange(worker.answers, {})) {
        interface->work_response(handle, static_cast<std::uint32_t>(answer.size()), answer.data());
      }
    }
  }
  // Cleaned up with whatever jobs and answers are still queued.
  descriptor->deactivate(handle);
  descriptor->cleanup(handle);
  return 0;
}
