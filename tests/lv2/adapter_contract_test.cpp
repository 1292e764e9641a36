// The LV2 adapter keeps the host contract: driven as an LV2 host drives it (blocks of any size,
// inputs read from its ports, texts and integers as patch:Set messages), each plug-in's outputs
// equal, sample for sample, those of the host core's engine given the same inputs at the same
// frames. And what it keeps in its state comes back in a new instance.
#include "host/core/host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Starts the URIs of the plug-ins and of their parameters alike: the counter's seed is BASE +
// "vh_counter#random_seed".
constexpr const char* BASE = "urn:wvpack:lv2:";

// A small LV2 host: a URID map, no worker (the adapter then runs its editors inline), buffers
// for every port.
class Host {
public:
  // The feature, the map and the feature list hold pointers into this object, so a Host must stay
  // where it was built. The list ends with a null, as LV2 requires, and that null is how the
  // plug-in finds its end.
  Host() {
    m_map_feature = {LV2_URID__map, &m_map};
    m_map = {this, &Host::MapUri};
    m_features = {&m_map_feature, nullptr};
    m_library = dlopen(WV_LV2_ADAPTER, RTLD_NOW | RTLD_LOCAL);
    if (m_library != nullptr) {
      m_descriptors = reinterpret_cast<LV2_Descriptor_Function>(dlsym(m_library, "lv2_descriptor"));
    }
  }
  // Descriptors and plug-in code live in the library, so every Plugin must be gone before its
  // Host. The tests get this by declaring the Host first.
  ~Host() {
    if (m_library != nullptr) {
      dlclose(m_library);
    }
  }
  // Also false when the library opened but has no lv2_descriptor. Find calls that function
  // unchecked, so ask this first.
  bool Loaded() const { return m_descriptors != nullptr; }
  // Walks the library's descriptors by index until it returns null, which marks the end. An
  // unknown id gives null too.
  const LV2_Descriptor* Find(const std::string& id) const {
    for (std::uint32_t i = 0; const LV2_Descriptor* d = m_descriptors(i); ++i) {
      if (std::string(d->URI) == BASE + id) {
        return d;
      }
    }
    return nullptr;
  }
  // Uses the same table the adapter gets as a feature, so a URI has one number on both sides.
  LV2_URID Map(const std::string& uri) { return MapUri(this, uri.c_str()); }
  const LV2_Feature* const* Features() const { return m_features.data(); }

private:
  static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = static_cast<Host*>(handle)->m_ids;
    // Emplace leaves a known URI's entry alone, so asking again gives the same number. New ones
    // get 1, 2, 3 and so on, never 0, which LV2 reserves for "no URID".
    const auto [at, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
    return at->second;
  }

  void* m_library = nullptr;
  LV2_Descriptor_Function m_descriptors = nullptr;
  // Entries are not removed, so a URID stays valid for every instance of this Host. The state test
  // relies on that when it carries keys from one instance to the next.
  std::map<std::string, LV2_URID> m_ids;
  LV2_URID_Map m_map{};
  LV2_Feature m_map_feature{};
  std::vector<const LV2_Feature*> m_features;
};

// One plug-in instance with a buffer per port, by the port indexes the bundle's Turtle gives.
class Plugin {
public:
  // `ports`: the port count; `control`: the index of the control port, or -1; `features`: the
  // host's (its URID map alone when null).
  Plugin(Host& host, const std::string& id, std::uint32_t ports, int control,
         const LV2_Feature* const* features = nullptr)
      : m_host(host), m_control(control) {
    m_descriptor = host.Find(id);
    if (m_descriptor == nullptr) {
      return;
    }
    m_handle = m_descriptor->instantiate(m_descriptor, 48000.0, WV_LV2_BUNDLE,
                                         features != nullptr ? features : host.Features());
    m_buffers.assign(ports, std::vector<float>(MAX_BLOCK, 0.0f));
    m_atoms.assign(ports, std::vector<std::uint64_t>(ATOM_WORDS, 0));
    m_map_shim = {&host, [](LV2_URID_Map_Handle h, const char* uri) {
                    return static_cast<Host*>(h)->Map(uri);
                  }};
    lv2_atom_forge_init(&m_forge, &m_map_shim);
  }
  ~Plugin() {
    if (m_handle != nullptr) {
      m_descriptor->deactivate(m_handle);
      m_descriptor->cleanup(m_handle);
    }
  }
  bool Ready() const { return m_handle != nullptr; }
  // A host's deactivate and activate again, with the ports left as they are.
  void Restart() {
    m_descriptor->deactivate(m_handle);
    m_descriptor->activate(m_handle);
  }
  LV2_Handle Handle() const { return m_handle; }
  const LV2_Descriptor* Descriptor() const { return m_descriptor; }

  // The value stays on the port for all later blocks, until it is set again.
  void SetControl(std::uint32_t port, float value) { m_buffers[port][0] = value; }
  std::vector<float>& Buffer(std::uint32_t port) { return m_buffers[port]; }

  // A patch:Set for the next block.
  void SetText(const std::string& key, const std::string& text) {
    m_messages.push_back({key, text, 0, true});
  }
  void SetInt(const std::string& key, std::int32_t value) {
    m_messages.push_back({key, {}, value, false});
  }
  // A patch:Get of every parameter for the next block.
  void Get() { m_messages.push_back({{}, {}, 0, false, true}); }
  // The panel's mouse for the next block: 0 press, 1 drag, 2 release, at pixel x, y.
  void Mouse(std::int32_t action, std::int32_t x, std::int32_t y) {
    m_messages.push_back({{}, {}, action, false, false, true, x, y});
  }

  void Start() {
    for (std::uint32_t p = 0; p < m_buffers.size(); ++p) {
      m_descriptor->connect_port(m_handle, p,
                                 m_control >= 0 && (static_cast<int>(p) == m_control ||
                                                    static_cast<int>(p) == m_control + 1)
                                     ? static_cast<void*>(m_atoms[p].data())
                                     : m_buffers[p].data());
    }
    m_descriptor->activate(m_handle);
  }

  void Run(std::uint32_t frames) {
    if (m_control >= 0) {
      WriteMessages(static_cast<std::uint32_t>(m_control));
      auto* bytes = reinterpret_cast<std::uint8_t*>(m_atoms[m_control + 1].data());
      std::fill(bytes + GuardStart(), bytes + ATOM_WORDS * 8, GUARD);
      auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
      notify->atom.type = 0;
      notify->atom.size = m_notify_capacity;
    }
    m_descriptor->run(m_handle, frames);
    if (m_control >= 0) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_atoms[m_control + 1].data());
      for (std::size_t i = GuardStart(); i < ATOM_WORDS * 8; ++i) {
        m_faults += bytes[i] != GUARD ? 1 : 0;
      }
      ReadNotifications(static_cast<std::uint32_t>(m_control + 1));
    }
  }

  // The notify buffer's size the host states (64 KiB unless set, at most 512 KiB), and the faults
  // seen in what the plug-in wrote there: a byte past that size, an event past the sequence's end,
  // a patch:Set without a whole value.
  void NotifyCapacity(std::uint32_t bytes) { m_notify_capacity = bytes; }
  // (the atom's header is the host's own, whatever size it states)
  std::size_t GuardStart() const {
    return std::min<std::size_t>(std::max<std::size_t>(m_notify_capacity, sizeof(LV2_Atom)),
                                 ATOM_WORDS * 8);
  }
  int NotifyFaults() const { return m_faults; }

  // The last text the plug-in reported for a parameter.
  std::string Reported(const std::string& key) const {
    // A key that was not reported, or not watched, gives the empty text, as does a reported empty
    // text.
    const auto at = m_reported.find(key);
    return at == m_reported.end() ? std::string() : at->second;
  }

  static constexpr std::uint32_t MAX_BLOCK = 4096;

private:
  struct Pending {
    std::string key;
    std::string text;
    std::int32_t integer;
    bool is_text;
    bool is_get = false;
    bool is_mouse = false;
    std::int32_t x = 0, y = 0;
  };
  static constexpr std::size_t ATOM_WORDS = 65536; // room for the longest text a patch:Set has
  static constexpr std::uint8_t GUARD = 0xA5;

  void WriteMessages(std::uint32_t port) {
    auto* buffer = reinterpret_cast<std::uint8_t*>(m_atoms[port].data());
    LV2_Atom_Forge forge = m_forge; // a local forge: its frames are locals of this function
    lv2_atom_forge_set_buffer(&forge, buffer, ATOM_WORDS * 8);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const Pending& p : m_messages) {
      LV2_Atom_Forge_Frame frame;
      lv2_atom_forge_frame_time(&forge, 0);
      if (p.is_mouse) {
        lv2_atom_forge_object(&forge, &frame, 0, m_host.Map("urn:wvpack:lv2:Mouse"));
        lv2_atom_forge_key(&forge, m_host.Map("urn:wvpack:lv2:mouseAction"));
        lv2_atom_forge_int(&forge, p.integer);
        lv2_atom_forge_key(&forge, m_host.Map("urn:wvpack:lv2:mouseX"));
        lv2_atom_forge_int(&forge, p.x);
        lv2_atom_forge_key(&forge, m_host.Map("urn:wvpack:lv2:mouseY"));
        lv2_atom_forge_int(&forge, p.y);
        lv2_atom_forge_pop(&forge, &frame);
        continue;
      }
      if (p.is_get) {
        lv2_atom_forge_object(&forge, &frame, 0, m_host.Map(LV2_PATCH__Get));
        lv2_atom_forge_pop(&forge, &frame);
        continue;
      }
      lv2_atom_forge_object(&forge, &frame, 0, m_host.Map(LV2_PATCH__Set));
      lv2_atom_forge_key(&forge, m_host.Map(LV2_PATCH__property));
      lv2_atom_forge_urid(&forge, m_host.Map(p.key));
      lv2_atom_forge_key(&forge, m_host.Map(LV2_PATCH__value));
      if (p.is_text) {
        lv2_atom_forge_string(&forge, p.text.c_str(), static_cast<std::uint32_t>(p.text.size()));
      } else {
        lv2_atom_forge_int(&forge, p.integer);
      }
      lv2_atom_forge_pop(&forge, &frame);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    m_messages.clear();
  }

  void ReadNotifications(std::uint32_t port) {
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(m_atoms[port].data());
    if (sequence->atom.type != m_host.Map(LV2_ATOM__Sequence)) {
      return;
    }
    if (sizeof(LV2_Atom) + sequence->atom.size > m_notify_capacity) {
      ++m_faults;
      return;
    }
    const auto* end = reinterpret_cast<const std::uint8_t*>(&sequence->body) + sequence->atom.size;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, ev) {
      if (reinterpret_cast<const std::uint8_t*>(&ev->body) + sizeof(LV2_Atom) > end ||
          reinterpret_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body)) + ev->body.size >
              end) {
        ++m_faults;
        break;
      }
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (ev->body.type != m_host.Map(LV2_ATOM__Object) ||
          object->body.otype != m_host.Map(LV2_PATCH__Set)) {
        continue;
      }
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, m_host.Map(LV2_PATCH__property), &property,
                          m_host.Map(LV2_PATCH__value), &value, 0);
      const bool text = value != nullptr && value->type == m_host.Map(LV2_ATOM__String) &&
                        value->size > 0 &&
                        static_cast<const char*>(LV2_ATOM_BODY_CONST(value))[value->size - 1] == 0;
      const bool integer = value != nullptr && value->type == m_host.Map(LV2_ATOM__Int) &&
                           value->size == sizeof(std::int32_t);
      if (property == nullptr || property->type != m_host.Map(LV2_ATOM__URID) ||
          !(text || integer)) {
        ++m_faults;
        continue;
      }
      if (!text) {
        continue;
      }
      m_reported_by_urid[reinterpret_cast<const LV2_Atom_URID*>(property)->body] =
          static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    }
    m_reported.clear();
    for (const auto& [urid, text] : m_reported_by_urid) {
      m_reported[Unmap(urid)] = text;
    }
  }
  std::string Unmap(LV2_URID urid) const {
    for (const std::string& key : m_known_keys) {
      if (m_host.Map(key) == urid) {
        return key;
      }
    }
    return std::to_string(urid);
  }

public:
  // Keys whose reports Reported() answers by name.
  void Watch(const std::string& key) { m_known_keys.push_back(key); }

private:
  Host& m_host;
  int m_control;
  const LV2_Descriptor* m_descriptor = nullptr;
  LV2_Handle m_handle = nullptr;
  std::vector<std::vector<float>> m_buffers;
  std::vector<std::vector<std::uint64_t>> m_atoms;
  LV2_URID_Map m_map_shim{};
  LV2_Atom_Forge m_forge{};
  std::vector<Pending> m_messages;
  std::map<LV2_URID, std::string> m_reported_by_urid;
  std::map<std::string, std::string> m_reported;
  std::vector<std::string> m_known_keys;
  std::uint32_t m_notify_capacity = 65536 - sizeof(LV2_Atom);
  int m_faults = 0;
};

// An input stream: its value from each change frame on.
struct Stream {
  std::uint32_t port;
  std::string pin;
  // In ascending order and starting at frame 0: the contract test takes the first entry as the
  // initial value and stops its search at the first later frame.
  std::vector<std::pair<std::uint64_t, float>> changes; // frame, sample value
};

// Steps of random lengths through `values`, now and then standing still for long.
Stream RandomSteps(std::mt19937& rng, std::uint32_t port, std::string pin,
                   const std::vector<float>& values, std::uint64_t frames) {
  Stream stream{port, std::move(pin), {}};
  std::uniform_int_distribution<std::uint64_t> length(1, 900);
  // Needs at least one value: with none, size() - 1 would wrap round to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  for (std::uint64_t f = 0; f < frames;) {
    stream.changes.emplace_back(f, values[pick(rng)]);
    // The second draw makes a step twenty times longer whenever it picks index 0, one time in five
    // for a list of five values. A length of 500 then lasts 10000 frames, longer than many blocks
    // together.
    f += length(rng) * (pick(rng) == 0 ? 20 : 1);
  }
  return stream;
}

struct Case {
  const char* name;
  const char* deliverable;
  std::uint32_t ports;
  int control;                          // control port index, -1 for none
  // Runs parallel to output_pins: entry for entry, the port and the pin are the same output.
  std::vector<std::uint32_t> outputs;   // output port indexes
  std::vector<std::string> output_pins; // the same outputs by pin name
  // Control ports: port, pin, value in the engine's text, value on the port.
  std::vector<std::tuple<std::uint32_t, std::string, std::string, float>> controls;
  std::vector<std::tuple<std::string, std::string, std::string>> texts; // key, pin, text
  std::vector<std::tuple<std::string, std::string, std::int32_t>> ints; // key, pin, value
  std::vector<Stream> (*streams)(std::mt19937&, std::uint64_t);
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Stream> CounterStreams(std::mt19937& rng, std::uint64_t frames) {
  // The braces fix the order of the draws, Clock before Reset, so one seed gives the same streams
  // on each run. Listing -0.5 four times keeps Reset mostly at rest: 0.5 comes up in about one
  // step of five.
  return {RandomSteps(rng, 0, "Clock", {-0.5f, 0.5f, 0.45f, 0.0f}, frames),
          RandomSteps(rng, 1, "Reset", {-0.5f, -0.5f, -0.5f, -0.5f, 0.5f}, frames)};
}
std::vector<Stream> IndexStreams(std::mt19937& rng, std::uint64_t frames) {
  return {RandomSteps(rng, 0, "Index", {0.0f, 0.1f, 0.2f, 0.35f, 0.7f, 1.1f, 1.6f}, frames)};
}
std::vector<Stream> MultisliderStreams(std::mt19937& rng, std::uint64_t frames) {
  return {RandomSteps(rng, 0, "Index", {0.1f, 0.2f, 0.3f, 0.9f, 1.6f}, frames),
          RandomSteps(rng, 1, "High Value", {1.0f, 1.0f, 0.5f}, frames)};
}

const std::vector<Case>& Cases() {
  // Built at the first call, so the list is ready when the suite below asks for it during static
  // initialisation. The second counter case sends its seed as a message because a port holds a
  // float: 1073741829 is 2^30 + 5, and floats there lie 128 apart, so a port would turn it into
  // 1073741824.
  static const std::vector<Case> cases = {
      {"counter",
       "vh_counter",
       10,
       8,
       {5, 6},
       {"Count", "NextCount"},
       {{4, "Mode", "Fwd+Back", 3.0f},
        {2, "Start", "3", 3.0f},
        {3, "End", "11", 11.0f},
        {7, "Random Seed", "1", 1.0f}},
       {},
       {},
       &CounterStreams},
      {"counter-random-seed-beyond-2^24",
       "vh_counter",
       10,
       8,
       {5, 6},
       {"Count", "NextCount"},
       {{4, "Mode", "Random", 4.0f}, {2, "Start", "1", 1.0f}, {3, "End", "16", 16.0f}},
       {},
       {{"vh_counter#random_seed", "Random Seed", 1073741829}},
       &CounterStreams},
      {"arraytoseq",
       "vh_arraytoseq",
       4,
       2,
       {1},
       {"Out"},
       {},
       {{"vh_arraytoseq#array", "Array", "1,2.5,-3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,"}},
       {},
       &IndexStreams},
      {"multislider-sleeping",
       "vh_multislider",
       6,
       4,
       {3},
       {"Output"},
       {},
       {{"vh_multislider#shape", "shape",
         "(0.1)(0.2)(0.3)(0.4)(0.5)(0.6)(0.7)(0.8)(0.9)(1)(0)(0.25)(0.5)(0.75)(0.05)(0.95)"}},
       {},
       &MultisliderStreams},
  };
  return cases;
}

class AdapterContract : public ::testing::TestWithParam<Case> {};

// Each case is rendered twice from the same streams, first by the engine alone, then through the
// adapter, and the two results are compared at the end.
TEST_P(AdapterContract, OutputsEqualTheEnginesSampleForSample) {
  const Case& c = GetParam();
  Host host;
  ASSERT_TRUE(host.Loaded()) << WV_LV2_ADAPTER << ": " << dlerror();
  Plugin plugin(host, c.deliverable, c.ports, c.control);
  ASSERT_TRUE(plugin.Ready()) << c.deliverable;
  constexpr std::uint64_t FRAMES = 48000;
  // A fixed seed makes a failure repeatable. The same generator goes on to draw the block sizes,
  // so another draw added before them changes those as well.
  std::mt19937 rng(20261221);
  const std::vector<Stream> streams = c.streams(rng, FRAMES);

  // The engine: the same values before the start, the streams set at their frames.
  wvhost::WVEngine engine(48000.0, 64);
  // Loads the deliverable straight from the bundle, without the adapter in between.
  engine.AddInstance(
      "m", wvhost::WVDeliverable::Load(std::string(WV_LV2_BUNDLE) + "/" + c.deliverable + ".so"));
  // The same setting in two forms: the engine takes the text, such as "Fwd+Back", and the port the
  // number, here 3.
  for (const auto& [port, pin, text, value] : c.controls) {
    engine.SetPin("m", pin, text);
    plugin.SetControl(port, value);
  }
  for (const auto& [key, pin, text] : c.texts) {
    engine.SetPin("m", pin, text);
    plugin.SetText(BASE + key, text);
  }
  for (const auto& [key, pin, value] : c.ints) {
    engine.SetPin("m", pin, std::to_string(value));
    plugin.SetInt(BASE + key, value);
  }
  for (const Stream& s : streams) {
    for (const auto& [frame, value] : s.changes) {
      wvhost::WVValue v;
      // A sample pin's value is given as the sample itself, the same number the plug-in finds in
      // its buffer, and not in volts.
      v.datatype = DT_FSAMPLE;
      v.number = value;
      // The value at frame 0 is set at once, so that it is there before the engine starts, as it
      // is in the plug-in's first buffer.
      if (frame == 0) {
        engine.SetPinValue("m", s.pin, v);
      } else {
        engine.ScheduleSetPinValue(frame, "m", s.pin, v);
      }
    }
  }
  std::vector<std::size_t> recordings;
  for (const std::string& pin : c.output_pins) {
    // Has to come before Render, so that the recording starts with the first frame.
    recordings.push_back(engine.Record("m", pin));
  }
  engine.Render(FRAMES);

  // The plug-in, in blocks of random sizes.
  plugin.Start();
  std::vector<std::vector<float>> outputs(c.outputs.size());
  std::uniform_int_distribution<std::uint32_t> block(1, 700);
  for (std::uint64_t f = 0; f < FRAMES;) {
    // The last block is cut to what is left: at frame 47900 a drawn 300 becomes 100. The largest
    // draw, 700, stays well under MAX_BLOCK.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block(rng), FRAMES - f));
    for (const Stream& s : streams) {
      float* buffer = plugin.Buffer(s.port).data();
      for (std::uint32_t i = 0; i < n; ++i) {
        // Finds the value in force at frame f + i of the whole run. With changes at 0 and 500 and
        // a block starting at 400, sample 99 still has the first value and sample 100 the second,
        // just where the engine's schedule puts the change.
        float value = s.changes.front().second;
        for (const auto& [frame, v] : s.changes) {
          if (frame > f + i) {
            break;
          }
          value = v;
        }
        buffer[i] = value;
      }
    }
    plugin.Run(n);
    for (std::size_t o = 0; o < c.outputs.size(); ++o) {
      const float* out = plugin.Buffer(c.outputs[o]).data();
      // Copied after every block, because the next one writes over the same buffer.
      outputs[o].insert(outputs[o].end(), out, out + n);
    }
    f += n;
  }
  for (std::size_t o = 0; o < c.outputs.size(); ++o) {
    const std::vector<float>& expected = engine.Recording(recordings[o]).samples;
    // The loop below indexes both by the same number, so unequal lengths must stop the test here.
    ASSERT_EQ(expected.size(), outputs[o].size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Compares bits, so 0.0 and -0.0 count as different and equal NaNs as equal. The first
      // difference ends the test, with its frame in the message.
      ASSERT_EQ(std::memcmp(&expected[i], &outputs[o][i], sizeof(float)), 0)
          << c.output_pins[o] << " at frame " << i << ": engine " << expected[i] << ", plug-in "
          << outputs[o][i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, AdapterContract, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name: "counter-random-seed-beyond-2^24" becomes
                           // "counter_random_seed_beyond_2_24".
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// State values as a host keeps them: each key's type and bytes (a text with its terminator).
using StoredState = std::map<LV2_URID, std::pair<std::uint32_t, std::string>>;

// `plugin`'s instance restores `stored` through its state interface.
LV2_State_Status Restore(Plugin& plugin, const StoredState& stored) {
  const auto* state = static_cast<const LV2_State_Interface*>(
      plugin.Descriptor()->extension_data(LV2_STATE__interface));
  const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
    const auto& values = *static_cast<const StoredState*>(handle);
    const auto at = values.find(key);
    if (at == values.end()) {
      return nullptr;
    }
    *size = at->second.second.size();
    *type = at->second.first;
    *flags = 0;
    return at->second.second.data();
  };
  return state->restore(plugin.Handle(), retrieve, const_cast<StoredState*>(&stored), 0, nullptr);
}

// The state: what one instance saves, a new one restores, texts and integers alike.
TEST(AdapterState, ANewInstanceRestoresTheTextsAndIntegersSaved) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  const std::string array = BASE + std::string("gaterow-sequencer#gates_array");
  const std::string seed = BASE + std::string("gaterow-sequencer#gates_seed");
  StoredState saved;
  {
    Plugin a(host, "gaterow-sequencer", 7, 5);
    ASSERT_TRUE(a.Ready());
    a.Start();
    a.Run(64);
    a.SetText(array, "1,0,0,1,0,0,0,0,0,0,0,0,0,0,0,1,");
    a.SetInt(seed, 123456789);
    a.Run(64);
    const auto* state = static_cast<const LV2_State_Interface*>(
        a.Descriptor()->extension_data(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                          uint32_t type, uint32_t) {
      (*static_cast<std::map<LV2_URID, std::pair<std::uint32_t, std::string>>*>(handle))[key] = {
          type, std::string(static_cast<const char*>(value), size)};
      return LV2_STATE_SUCCESS;
    };
    ASSERT_EQ(state->save(a.Handle(), store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
  }
  ASSERT_TRUE(saved.count(host.Map(array)));
  EXPECT_EQ(saved[host.Map(array)].second, std::string("1,0,0,1,0,0,0,0,0,0,0,0,0,0,0,1,") + '\0');
  ASSERT_TRUE(saved.count(host.Map(seed)));
  std::int32_t seed_value = 0;
  std::memcpy(&seed_value, saved[host.Map(seed)].second.data(), sizeof seed_value);
  EXPECT_EQ(seed_value, 123456789);

  Plugin b(host, "gaterow-sequencer", 7, 5);
  ASSERT_TRUE(b.Ready());
  ASSERT_EQ(Restore(b, saved), LV2_STATE_SUCCESS);
  b.Watch(array);
  b.Start();
  // Cell 0 (index 0.1) and cell 1 (index 0.2) play what the restored row holds.
  std::fill_n(b.Buffer(3).data(), 64, 0.1f);
  b.Run(64);
  b.Run(64);
  EXPECT_EQ(b.Buffer(4)[63], 1.0f);
  std::fill_n(b.Buffer(3).data(), 64, 0.2f);
  b.Run(64);
  EXPECT_EQ(b.Buffer(4)[63], 0.0f);
  EXPECT_EQ(b.Reported(array), "1,0,0,1,0,0,0,0,0,0,0,0,0,0,0,1,");
}

// A host's worker: jobs queued as the plug-in schedules them and run between blocks, their
// answers handed back before the next block. Its queue takes `room` jobs until they have run and
// refuses the ones beyond, as a host's full queue does.
class Worker {
public:
  explicit Worker(Host& host) {
    m_schedule = {this, &Worker::Schedule};
    m_schedule_feature = {LV2_WORKER__schedule, &m_schedule};
    m_features = {host.Features()[0], &m_schedule_feature, nullptr};
  }
  const LV2_Feature* const* Features() const { return m_features.data(); }
  std::size_t room = SIZE_MAX;
  std::size_t answer_room = SIZE_MAX; // the same for the answers of one round of jobs
  std::size_t scheduled = 0;          // jobs taken so far

  void RunJobs(Plugin& plugin) {
    const auto* worker = static_cast<const LV2_Worker_Interface*>(
        plugin.Descriptor()->extension_data(LV2_WORKER__interface));
    ASSERT_NE(worker, nullptr);
    const std::vector<std::string> jobs = std::move(m_jobs);
    m_jobs.clear();
    for (const std::string& job : jobs) {
      worker->work(plugin.Handle(), &Worker::Respond, this, static_cast<std::uint32_t>(job.size()),
                   job.data());
    }
    const std::vector<std::string> answers = std::move(m_answers);
    m_answers.clear();
    for (const std::string& answer : answers) {
      worker->work_response(plugin.Handle(), static_cast<std::uint32_t>(answer.size()),
                            answer.data());
    }
  }
  bool Idle() const { return m_jobs.empty() && m_answers.empty(); }
  // Runs the jobs queued but drops their answers, and then the jobs queued after, as a host
  // does that cleans up with work outstanding.
  void Abandon(Plugin& plugin) {
    answer_room = SIZE_MAX;
    const auto* worker = static_cast<const LV2_Worker_Interface*>(
        plugin.Descriptor()->extension_data(LV2_WORKER__interface));
    for (const std::string& job : std::exchange(m_jobs, {})) {
      worker->work(plugin.Handle(), &Worker::Respond, this, static_cast<std::uint32_t>(job.size()),
                   job.data());
    }
    m_answers.clear();
  }

private:
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                    const void* data) {
    auto& worker = *static_cast<Worker*>(handle);
    if (worker.m_jobs.size() >= worker.room) {
      return LV2_WORKER_ERR_NO_SPACE;
    }
    worker.m_jobs.emplace_back(static_cast<const char*>(data), size);
    ++worker.scheduled;
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                   const void* data) {
    auto& worker = *static_cast<Worker*>(handle);
    if (worker.m_answers.size() >= worker.answer_room) {
      return LV2_WORKER_ERR_NO_SPACE;
    }
    worker.m_answers.emplace_back(static_cast<const char*>(data), size);
    return LV2_WORKER_SUCCESS;
  }

  LV2_Worker_Schedule m_schedule{};
  LV2_Feature m_schedule_feature{};
  std::vector<const LV2_Feature*> m_features;
  std::vector<std::string> m_jobs;
  std::vector<std::string> m_answers;
};

// Texts travel to the audio side and back to the worker to be freed; a host whose queue is full
// now and then loses values, not texts (the sanitizers of the debug build see a text freed twice
// or never), and the row set last plays.
TEST(AdapterWorker, TextsComeBackThroughAQueueThatIsFullNowAndThen) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  Worker worker(host);
  const std::string array = BASE + std::string("gaterow-sequencer#gates_array");
  Plugin plugin(host, "gaterow-sequencer", 7, 5, worker.Features());
  ASSERT_TRUE(plugin.Ready());
  plugin.Start();
  std::fill_n(plugin.Buffer(3).data(), 64, 0.1f); // cell 0
  for (int block = 0; block < 200; ++block) {
    // a queue of room for one job, for two, for any number
    worker.room = block % 3 == 0 ? 1 : block % 3 == 1 ? 2 : SIZE_MAX;
    std::string row(32, '0');
    for (std::size_t cell = 0; cell < 16; ++cell) {
      row[2 * cell] = ((block >> (cell % 8)) & 1) != 0 ? '1' : '0';
      row[2 * cell + 1] = ',';
    }
    plugin.SetText(array, row);
    plugin.Run(64);
    worker.RunJobs(plugin);
  }
  worker.room = SIZE_MAX;
  // (the last row of the loop has cell 0 on)
  plugin.SetText(array, "0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  for (int block = 0; block < 4 || !worker.Idle(); ++block) {
    ASSERT_LT(block, 100) << "the worker's jobs never end";
    plugin.Run(64);
    worker.RunJobs(plugin);
  }
  EXPECT_EQ(plugin.Buffer(4)[63], 0.0f);
  std::fill_n(plugin.Buffer(3).data(), 64, 0.2f); // cell 1
  plugin.Run(64);
  plugin.Run(64);
  EXPECT_EQ(plugin.Buffer(4)[63], 1.0f);
  worker.RunJobs(plugin);
}

// An editor hears of no change before it is open: a fresh note sequencer's pitch/octave editor
// answers with its sixteen pitches, also when the state was restored before the first run.
TEST(AdapterEditors, NoPinChangeReachesAnEditorBeforeItOpens) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  const std::string out = BASE + std::string("note-sequencer#pitch_out");
  std::string zeros;
  for (int i = 0; i < 16; ++i) {
    zeros += "0.000000,";
  }
  // A state that holds a value (the seed) makes the editors open as restored ones.
  const LV2_URID seed = host.Map(BASE + std::string("note-sequencer#notes_seed"));
  const StoredState state{
      {seed, {host.Map(LV2_ATOM__Int), std::string(sizeof(std::int32_t), '\0')}}};
  for (const int variant : {0, 1, 2}) {
    const bool with_worker = variant != 0;
    SCOPED_TRACE(variant == 0 ? "inline" : variant == 1 ? "worker" : "restored, worker");
    Worker worker(host);
    Plugin plugin(host, "note-sequencer", 9, 7, with_worker ? worker.Features() : nullptr);
    ASSERT_TRUE(plugin.Ready());
    if (variant == 2) {
      ASSERT_EQ(Restore(plugin, state), LV2_STATE_SUCCESS);
    }
    plugin.Watch(out);
    plugin.Start();
    plugin.Get();
    for (int block = 0; block < 4; ++block) {
      plugin.Run(64);
      worker.RunJobs(plugin);
    }
    plugin.Get();
    plugin.Run(64);
    worker.RunJobs(plugin);
    plugin.Run(64);
    EXPECT_EQ(plugin.Reported(out), zeros);
  }
}

// The notify port holds whole events only, never writes past the size the host gives it, and
// sends what did not fit in later blocks: buffers too small for a sequence, for one event, and
// for a few.
TEST(AdapterNotify, OnlyWholeEventsWithinTheBufferAndTheRestLater) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  const std::string array = BASE + std::string("gaterow-sequencer#gates_array");
  const std::string row = "1,0,0,1,0,0,0,0,0,0,0,0,0,0,0,1,";
  // (a patch:Set of the row takes 104 bytes, one of an integer 72, the sequence's header 16)
  for (const std::uint32_t capacity : {0u, 7u, 8u, 12u, 16u, 100u, 121u, 130u, 300u}) {
    SCOPED_TRACE(capacity);
    Plugin plugin(host, "gaterow-sequencer", 7, 5);
    ASSERT_TRUE(plugin.Ready());
    plugin.Watch(array);
    plugin.NotifyCapacity(capacity);
    plugin.Start();
    plugin.SetText(array, row);
    plugin.Run(64);
    plugin.Get();
    for (int block = 0; block < 10; ++block) {
      plugin.Run(64);
    }
    EXPECT_EQ(plugin.NotifyFaults(), 0);
    if (capacity >= 121) {
      EXPECT_EQ(plugin.Reported(array), row);
    }
  }
}

// A restored text too long for the notify buffer does not stop the port: later values and
// patch:Get answers still arrive.
TEST(AdapterNotify, ATextLongerThanTheBufferLeavesTheLaterOnesFree) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  const std::string array = BASE + std::string("vh_arraytoseq#array");
  std::string big;
  while (big.size() < 100000) {
    big += "1.5,";
  }
  // A state of that one text.
  const StoredState saved{{host.Map(array), {host.Map(LV2_ATOM__String), big + '\0'}}};
  Plugin plugin(host, "vh_arraytoseq", 4, 2);
  ASSERT_TRUE(plugin.Ready());
  ASSERT_EQ(Restore(plugin, saved), LV2_STATE_SUCCESS);
  plugin.Watch(array);
  plugin.Start();
  plugin.Run(64);
  plugin.Run(64);
  plugin.SetText(array, "1,2,3,");
  plugin.Run(64);
  plugin.Run(64);
  EXPECT_EQ(plugin.Reported(array), "1,2,3,");
  plugin.Get();
  plugin.Run(64);
  EXPECT_EQ(plugin.Reported(array), "1,2,3,");
  EXPECT_EQ(plugin.NotifyFaults(), 0);
}

// The text a plug-in's state holds for `key`.
std::string SavedText(Host& host, Plugin& plugin, const std::string& key) {
  const auto* interface = static_cast<const LV2_State_Interface*>(
      plugin.Descriptor()->extension_data(LV2_STATE__interface));
  std::map<LV2_URID, std::string> saved;
  const auto store = [](LV2_State_Handle handle, uint32_t k, const void* value, size_t size,
                        uint32_t, uint32_t) {
    (*static_cast<std::map<LV2_URID, std::string>*>(handle))[k] = std::string(
        static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    return LV2_STATE_SUCCESS;
  };
  EXPECT_EQ(interface->save(plugin.Handle(), store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
  return saved[host.Map(key)];
}

// However many values the worker answers with in one block, the host's last notified text is
// the plug-in's, and no text is lost on the way (the debug build's LeakSanitizer sees one): many
// patch:Get a block, many mouse moves a block over the panel.
TEST(AdapterNotify, TheHostHearsTheLastValueOfEveryParameter) {
  Host host;
  ASSERT_TRUE(host.Loaded());
  const std::string array = BASE + std::string("note-sequencer#notes_array");
  const std::string out = BASE + std::string("note-sequencer#pitch_out");
  for (const bool with_worker : {false, true}) {
    SCOPED_TRACE(with_worker ? "worker" : "inline");
    Worker worker(host);
    Plugin plugin(host, "note-sequencer", 9, 7, with_worker ? worker.Features() : nullptr);
    ASSERT_TRUE(plugin.Ready());
    plugin.Watch(array);
    plugin.Watch(out);
    plugin.Start();
    for (int block = 0; block < 20; ++block) {
      for (int get = 0; get < 20; ++get) {
        plugin.Get();
      }
      // a press, a drag over the steps up and down, a release
      plugin.Mouse(0, 5 + 10 * (block % 16), 50);
      for (int move = 0; move < 30; ++move) {
        plugin.Mouse(1, 5 + 5 * move, 10 + (move * 37 + block * 11) % 80);
      }
      plugin.Mouse(2, 150, 50);
      plugin.Run(64);
      worker.RunJobs(plugin);
    }
    for (int block = 0; block < 4; ++block) {
      plugin.Run(64);
      worker.RunJobs(plugin);
    }
    for (const std::string& key : {array, out}) {
      const std::string kept = SavedText(host, plugin, key);
      EXPECT_FALSE(kept.empty()) << key;
      EXPECT_EQ(plugin.Reported(key), kept) << key;
    }
    EXPECT_EQ(plugin.NotifyFaults(), 0);
  }
}

// An answer of the worker that the host refuses goes again later: what plays is what the
// state and the notify port say, never an older row.
TEST(AdapterWorker, ARefusedAnswerStillReachesTheSound) {
  Host host;
  Worker worker(host);
  const std::string array = BASE + std::string("gaterow-sequencer#gates_array");
  Plugin plugin(host, "gaterow-sequencer", 7, 5, worker.Features());
  ASSERT_TRUE(plugin.Ready());
  plugin.Watch(array);
  plugin.Start();
  std::fill_n(plugin.Buffer(3).data(), 64, 0.1f); // cell 0
  for (int block = 0; block < 4; ++block) {
    plugin.Run(64);
    worker.RunJobs(plugin);
  }
  ASSERT_EQ(plugin.Buffer(4)[63], 0.0f);
  const std::string row = "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
  plugin.SetText(array, row);
  plugin.Run(64);
  worker.answer_room = 0; // every answer to the row refused
  worker.RunJobs(plugin);
  worker.answer_room = SIZE_MAX;
  for (int block = 0; block < 4; ++block) {
    plugin.Run(64);
    worker.RunJobs(plugin);
  }
  EXPECT_EQ(SavedText(host, plugin, array), row);
  EXPECT_EQ(plugin.Reported(array), row);
  EXPECT_EQ(plugin.Buffer(4)[63], 1.0f);
}

// A host's log: the lines the plug-in writes there.
class Log {
public:
  explicit Log(Host& host) {
    m_log = {this, &Log::Printf, &Log::VPrintf};
    m_feature = {LV2_LOG__log, &m_log};
    m_features = {host.Features()[0], &m_feature, nullptr};
  }
  const LV2_Feature* const* Features() const { return m_features.data(); }
  std::vector<std::string> lines;

private:
  static int VPrintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char line[1024];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    static_cast<Log*>(handle)->lines.emplace_back(line);
    return n;
  }
  static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VPrintf(handle, type, format, args);
    va_end(args);
    return n;
  }
  LV2_Log_Log m_log{};
  LV2_Feature m_feature{};
  std::vector<const LV2_Feature*> m_features;
};

// One limit for a text, from a patch:Set and from a state: the longest is taken, a longer one
// refused with a line in the host's log, its parameter keeping its value, the host hearing that.
TEST(AdapterTexts, ATextBeyondTheLimitIsRefusedAndTold) {
  Host host;
  Log log(host);
  const std::string array = BASE + std::string("vh_arraytoseq#array");
  constexpr std::size_t LIMIT = 256 * 1024;
  std::string longest;
  while (longest.size() + 2 <= LIMIT) {
    longest += "1,";
  }
  longest.resize(LIMIT, '1');
  for (const bool too_long : {false, true}) {
    const std::string text = too_long ? longest + "1" : longest;
    SCOPED_TRACE(text.size());
    // by patch:Set
    {
      log.lines.clear();
      Plugin plugin(host, "vh_arraytoseq", 4, 2, log.Features());
      ASSERT_TRUE(plugin.Ready());
      plugin.Watch(array);
      plugin.NotifyCapacity(512 * 1024);
      plugin.Start();
      plugin.SetText(array, "1,2,3,");
      plugin.Run(64);
      plugin.SetText(array, text);
      plugin.Run(64);
      plugin.Run(64);
      const std::string kept = too_long ? "1,2,3," : text;
      EXPECT_EQ(SavedText(host, plugin, array), kept);
      EXPECT_EQ(plugin.Reported(array), kept);
      EXPECT_EQ(log.lines.size(), too_long ? 1u : 0u);
      if (too_long && !log.lines.empty()) {
        EXPECT_NE(log.lines[0].find(array), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(std::to_string(LIMIT + 1)), std::string::npos) << log.lines[0];
      }
    }
    // by state
    {
      log.lines.clear();
      Plugin plugin(host, "vh_arraytoseq", 4, 2, log.Features());
      ASSERT_TRUE(plugin.Ready());
      const StoredState saved{{host.Map(array), {host.Map(LV2_ATOM__String), text + '\0'}}};
      ASSERT_EQ(Restore(plugin, saved), LV2_STATE_SUCCESS);
      plugin.Start();
      plugin.Run(64);
      EXPECT_EQ(SavedText(host, plugin, array).size(), too_long ? 0u : LIMIT);
      EXPECT_EQ(log.lines.size(), too_long ? 1u : 0u);
    }
  }
}

// Deactivate and activate again start the plug-in's history anew: its outputs are those of a
// new instance fed the same from then on (a counter, a clock that has run a while before).
TEST(AdapterActivate, ActivateAgainPlaysAsANewInstance) {
  Host host;
  struct Restarted {
    const char* id;
    std::uint32_t ports;
    int control;
    std::vector<std::uint32_t> outputs;
    // the inputs' samples at a frame, by port
    void (*feed)(Plugin&, std::uint64_t frame, std::uint32_t at);
  };
  const std::vector<Restarted> cases = {
      {"vh_counter",
       10,
       8,
       {5, 6},
       [](Plugin& p, std::uint64_t f, std::uint32_t i) {
         p.Buffer(0)[i] = (f / 300) % 2 == 0 ? -0.5f : 0.5f; // a clock of 600 frames
         p.Buffer(1)[i] = -0.5f;
         p.SetControl(2, 1.0f);
         p.SetControl(3, 16.0f);
         p.SetControl(4, 1.0f); // Forward
       }},
      {"vh_clock",
       6,
       -1,
       {4, 5},
       [](Plugin& p, std::uint64_t, std::uint32_t i) {
         p.Buffer(0)[i] = 12.0f; // 120 beats a minute
         p.Buffer(1)[i] = 0.0f;
         p.Buffer(2)[i] = 0.0f;
       }},
  };
  constexpr std::uint32_t BLOCK = 256;
  for (const Restarted& c : cases) {
    SCOPED_TRACE(c.id);
    const auto play = [&](Plugin& plugin, std::uint64_t from, int blocks,
                          std::vector<std::vector<float>>* out) {
      for (int b = 0; b < blocks; ++b) {
        for (std::uint32_t i = 0; i < BLOCK; ++i) {
          c.feed(plugin, from + static_cast<std::uint64_t>(b) * BLOCK + i, i);
        }
        plugin.Run(BLOCK);
        for (std::size_t o = 0; out != nullptr && o < c.outputs.size(); ++o) {
          const float* samples = plugin.Buffer(c.outputs[o]).data();
          (*out)[o].insert((*out)[o].end(), samples, samples + BLOCK);
        }
      }
    };
    std::vector<std::vector<float>> fresh(c.outputs.size());
    std::vector<std::vector<float>> restarted(c.outputs.size());
    Plugin a(host, c.id, c.ports, c.control);
    ASSERT_TRUE(a.Ready());
    c.feed(a, 0, 0);
    a.Start();
    play(a, 0, 100, &fresh);
    Plugin b(host, c.id, c.ports, c.control);
    ASSERT_TRUE(b.Ready());
    c.feed(b, 0, 0);
    b.Start();
    play(b, 1234, 23, nullptr);
    b.Restart();
    play(b, 0, 100, &restarted);
    for (std::size_t o = 0; o < c.outputs.size(); ++o) {
      // (an output that changes, or the comparison shows nothing)
      EXPECT_NE(*std::min_element(fresh[o].begin(), fresh[o].end()),
                *std::max_element(fresh[o].begin(), fresh[o].end()))
          << "output port " << c.outputs[o];
      ASSERT_EQ(fresh[o].size(), restarted[o].size());
      EXPECT_EQ(std::memcmp(fresh[o].data(), restarted[o].data(), fresh[o].size() * sizeof(float)),
                0)
          << "output port " << c.outputs[o];
    }
  }
}

// A NaN on a control port is no value: the pin keeps its last one, and the NaN is not a change
// at every block (the debug build's UBSan sees the cast of a NaN to an integer).
TEST(AdapterControls, ANaNKeepsTheLastValue) {
  Host host;
  Worker worker(host);
  const std::string seed = BASE + std::string("vh_counter#random_seed");
  Plugin plugin(host, "vh_counter", 10, 8, worker.Features());
  ASSERT_TRUE(plugin.Ready());
  plugin.SetControl(7, 5.0f); // Random Seed
  plugin.Start();
  for (int block = 0; block < 4; ++block) {
    plugin.Run(64);
    worker.RunJobs(plugin);
  }
  const std::size_t before = worker.scheduled;
  for (const float nan : {std::nanf(""), -std::nanf("")}) {
    plugin.SetControl(7, nan);
    for (int block = 0; block < 50; ++block) {
      plugin.Run(64);
      worker.RunJobs(plugin);
    }
  }
  EXPECT_EQ(worker.scheduled, before);
  const auto* interface = static_cast<const LV2_State_Interface*>(
      plugin.Descriptor()->extension_data(LV2_STATE__interface));
  std::map<LV2_URID, std::int32_t> saved;
  const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                        uint32_t, uint32_t) {
    if (size == sizeof(std::int32_t)) {
      std::memcpy(&(*static_cast<std::map<LV2_URID, std::int32_t>*>(handle))[key], value, size);
    }
    return LV2_STATE_SUCCESS;
  };
  ASSERT_EQ(interface->save(plugin.Handle(), store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
  EXPECT_EQ(saved[host.Map(seed)], 5);
  // A NaN from the start: the default stays.
  Plugin fresh(host, "vh_counter", 10, 8);
  ASSERT_TRUE(fresh.Ready());
  fresh.SetControl(7, std::nanf(""));
  fresh.Start();
  fresh.Run(64);
  fresh.Run(64);
  saved.clear();
  ASSERT_EQ(interface->save(fresh.Handle(), store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
  EXPECT_NE(saved[host.Map(seed)], INT32_MIN);
}

// A host that cleans up with jobs and answers still queued loses no text (the debug build's
// LeakSanitizer sees one): texts on their way to the processing side, to the notify port and
// back to be freed.
TEST(AdapterWorker, TextsOfJobsAHostDropsAreFreedAtCleanup) {
  Host host;
  const std::string array = BASE + std::string("gaterow-sequencer#gates_array");
  for (int dropped = 0; dropped < 3; ++dropped) {
    SCOPED_TRACE(dropped);
    Worker worker(host);
    Plugin plugin(host, "gaterow-sequencer", 7, 5, worker.Features());
    ASSERT_TRUE(plugin.Ready());
    plugin.Start();
    for (int block = 0; block < 3; ++block) {
      plugin.SetText(array, block % 2 == 0 ? "1,0,1,0," : "0,1,0,1,");
      plugin.Run(64);
      if (block < dropped) {
        worker.RunJobs(plugin); // answers delivered: texts to free queued at the next block
      }
    }
    worker.Abandon(plugin); // and the plug-in is cleaned up with the rest outstanding
  }
}

} // namespace
