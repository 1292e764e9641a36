// A patch played live, its edits checked like timeline entries and kept for the saved replay.
#include "host/serve/live.h"

#include "host/core/text_rules.h"
#include "host/patchfile/edit.h"
#include "host/patchfile/text.h"
#include "host/render/outputs.h"
#include "host/render/signal_files.h"
#include "host/render/writers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace wvhost {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A WAV file's sizes are 32 bits; its header takes less than this.
constexpr std::uint64_t WAV_MAX_BYTES = 0xFFFFFFFF;
constexpr std::uint64_t WAV_HEADER_ROOM = 4096;

json PointJson(std::int32_t x, std::int32_t y) {
  return json::array({x, y});
}

// A resolved action of the patch's own timeline as the entry that makes it again.
json EntryOf(const PatchAction& a) {
  switch (a.kind) {
  case PatchAction::Kind::Set:
    return {{"set", a.instance + "." + a.pin}, {"value", a.value}};
  case PatchAction::Kind::Mouse:
    switch (a.mouse) {
    case WVMouseAction::Down:
      return {{"press", a.instance}, {"point", PointJson(a.x, a.y)}};
    case WVMouseAction::Move:
      return {{"drag", a.instance}, {"points", json::array({PointJson(a.x, a.y)})}};
    case WVMouseAction::Up:
      return {{"release", a.instance}, {"point", PointJson(a.x, a.y)}};
    }
    break;
  case PatchAction::Kind::Snapshot:
    return {{"snapshot", a.instance}, {"label", a.label}};
  }
  return {};
}

} // namespace

LiveSession::LiveSession(const fs::path& patch, const DeliverableFinder& finder,
                         double tail_seconds, std::uint64_t spool_bytes)
    : m_file(patch), m_finder(finder), m_tail_seconds(tail_seconds), m_spool_bytes(spool_bytes) {
  Load();
}

void LiveSession::Load() {
  const std::string text = ReadPatchText(m_file);
  LoadedPatch loaded = ParsePatch(text, m_file.string(), m_finder, m_file.parent_path());
  json root = json::parse(text);
  StartPatch(loaded);
  // The bench shows what each instance costs; measured around the process calls, it changes no
  // output.
  for (WVInstance* instance : loaded.patch->Instances()) {
    instance->SetTiming(true);
  }
  // The patch's own timeline plays as in a render; its snapshots write files and are left out.
  WVEngine& patch = *loaded.patch;
  for (const PatchAction& a : loaded.timeline) {
    if (a.kind == PatchAction::Kind::Set) {
      patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    } else if (a.kind == PatchAction::Kind::Mouse) {
      patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    }
  }
  auto spool = std::make_unique<SignalSpool>(
      loaded, static_cast<std::uint64_t>(m_tail_seconds * patch.SampleRate()));
  // The spool's bound: its bytes, and the frames a WAV file of the signals and the voice holds.
  const std::uint64_t sources = SignalFiles::SourceRecordings(loaded).size();
  std::uint64_t frames = UINT64_MAX;
  std::string bound;
  if (sources > 0) {
    frames = m_spool_bytes / (sources * sizeof(float));
    char size[32];
    const double mb = static_cast<double>(m_spool_bytes) / (1 << 20);
    std::snprintf(size, sizeof size, mb >= 1024 ? "%.1f GB" : "%.1f MB",
                  mb >= 1024 ? mb / 1024 : mb);
    bound = std::string("a session keeps at most ") + size + " of recorded values";
  }
  std::uint64_t wav_frames = UINT64_MAX;
  if (!loaded.record_numbers.empty()) {
    wav_frames = (WAV_MAX_BYTES - WAV_HEADER_ROOM) / (loaded.record_numbers.size() * 4);
  }
  if (loaded.voice) {
    wav_frames = std::min<std::uint64_t>(wav_frames, (WAV_MAX_BYTES - WAV_HEADER_ROOM) / 2);
  }
  if (wav_frames < frames) {
    frames = wav_frames;
    bound = "a WAV file holds at most 4 GiB";
  }
  spool->LimitFrames(frames);
  m_spool_bound = bound;
  m_spool_limit = sources == 0 ? 0 : frames * sources * sizeof(float);
  // The old spool goes before the patch whose recordings it reads.
  m_spool = std::move(spool);
  m_loaded = std::move(loaded);
  m_root = std::move(root);
  m_edits.clear();
  m_edit_bytes_in_memory = 0;
  m_edit_file.reset();
  m_edit_file_end = 0;
}

void LiveSession::Keep(std::uint64_t frame, json entry) {
  // A long text of a set goes to the file as its bytes, which a save takes back without reading
  // any JSON; any other long entry as its JSON text.
  const bool long_text =
      entry.contains("value") && entry["value"].is_string() &&
      entry["value"].get_ref<const std::string&>().size() > LIVE_EDIT_BYTES_IN_MEMORY / 2;
  std::string text;
  if (long_text) {
    text = std::move(entry["value"].get_ref<std::string&>());
    entry.erase("value");
  } else {
    try {
      text = entry.dump();
    } catch (const json::type_error&) {
      text.clear(); // a text that is no UTF-8 stays as it is, in memory
    }
  }
  const auto in_memory = [&] {
    if (long_text) {
      entry["value"] = std::move(text);
    }
    m_edit_bytes_in_memory += entry.dump(-1, ' ', false, json::error_handler_t::replace).size();
    m_edits.push_back({frame, std::move(entry), 0, 0, false});
  };
  if (!long_text && text.size() <= LIVE_EDIT_BYTES_IN_MEMORY) {
    in_memory();
    return;
  }
  if (!m_edit_file) {
    // Like the recorded values' file: removed from its folder at once, so that nothing is left
    // behind however the process ends.
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec);
    std::string name = (dir / "wvhost-edits-XXXXXX").string();
    const int fd = ec ? -1 : ::mkstemp(name.data());
    if (fd >= 0) {
      ::unlink(name.c_str());
      m_edit_file.reset(::fdopen(fd, "w+b"));
      if (!m_edit_file) {
        ::close(fd);
      }
    }
  }
  // Written and read back with pwrite and pread: the stream's buffer is never used.
  const int fd = m_edit_file ? ::fileno(m_edit_file.get()) : -1;
  std::size_t written = 0;
  while (fd >= 0 && written < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + written, text.size() - written,
                               static_cast<off_t>(m_edit_file_end + written));
    if (n <= 0) {
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written < text.size()) {
    in_memory(); // no file to keep it in (a full disk): the replay needs it all the same
    return;
  }
  json kept = json::object();
  if (long_text) {
    kept = std::move(entry);
  } else {
    for (const char* key : {"press", "drag", "release"}) {
      if (entry.contains(key)) {
        kept[key] = entry[key];
      }
    }
  }
  m_edit_bytes_in_memory += kept.dump(-1, ' ', false, json::error_handler_t::replace).size();
  m_edits.push_back({frame, std::move(kept), m_edit_file_end, text.size(), long_text});
  m_edit_file_end += text.size();
}

json LiveSession::EditEntry(const Edit& edit) const {
  if (edit.size == 0) {
    return edit.entry;
  }
  std::string text(edit.size, '\0');
  const int fd = ::fileno(m_edit_file.get());
  std::size_t read = 0;
  while (read < text.size()) {
    const ssize_t n =
        ::pread(fd, text.data() + read, text.size() - read, static_cast<off_t>(edit.offset + read));
    if (n <= 0) {
      throw OutputError(std::string("cannot read back the live edits kept in a temporary file: ") +
                        (n < 0 ? std::strerror(errno) : "it is shorter than written"));
    }
    read += static_cast<std::size_t>(n);
  }
  if (!edit.value_only) {
    return json::parse(text);
  }
  json entry = edit.entry;
  entry["value"] = std::move(text);
  return entry;
}

void LiveSession::Restart() {
  Load();
}

bool LiveSession::Settable(const WVInstance& instance, const WVPinInfo& pin) const {
  return m_loaded.patch->Settability(instance.Name(), pin.name) == WVSettability::Settable;
}

void LiveSession::Apply(const json& message) {
  // Read by the patch loader's rules for a timeline entry: what a page is refused, a patch file
  // is refused in the same words.
  const EditJson edits(message);
  struct Op {
    PatchAction action;
    json entry;
  };
  std::vector<Op> ops;
  auto check = [&](const EditJson& entry, const std::string& place) {
    std::vector<PatchAction> actions;
    try {
      actions = ReadEdit(*m_loaded.patch, entry, EditSource::Live);
    } catch (const EditError& e) {
      throw LiveError(place + e.Place(), e.what());
    }
    for (PatchAction& a : actions) {
      // A set is kept as the text the host read, so the replay reads exactly the same value; a
      // choice by its name where the name reads back as the same choice.
      json made = EntryOf(a);
      if (a.kind == PatchAction::Kind::Set) {
        made["value"] = StoredValue(a.instance, a.pin, a.value);
      }
      ops.push_back({std::move(a), std::move(made)});
    }
  };
  if (edits.is_array()) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
      std::string place = "/";
      place += std::to_string(i);
      check(edits[i], place);
    }
  } else {
    check(edits, "");
  }
  WVEngine& patch = *m_loaded.patch;
  const std::uint64_t frame = patch.Clock();
  for (Op& op : ops) {
    if (op.action.kind == PatchAction::Kind::Set) {
      patch.SetPin(op.action.instance, op.action.pin, op.action.value);
    } else {
      patch.Mouse(op.action.instance, op.action.mouse, op.action.x, op.action.y);
    }
    Keep(frame, std::move(op.entry));
  }
}

void LiveSession::RenderBlock() {
  // The recordings hand each block on to the spool and drop it, so that they never grow.
  m_loaded.patch->RenderBlocks(static_cast<std::uint64_t>(m_loaded.patch->BlockSize()),
                               [this](std::uint64_t first, std::uint64_t count) {
                                 m_spool->Take(first, static_cast<std::size_t>(count));
                               });
}

json LiveSession::ReplayPatch() const {
  const std::uint64_t clock = Clock();
  if (clock == 0) {
    throw LiveError("nothing has been played yet: there is no run to save");
  }
  const double rate = m_loaded.patch->SampleRate();
  json root = m_root;
  // A time reads back as its frame: round(frame / rate * rate) is the frame again.
  root["duration"] = static_cast<double>(clock) / rate;
  // Live edits were applied at a block's start, before the actions of the patch's own timeline
  // that fall on the same frame: at equal times the timeline keeps the order of the file.
  std::vector<std::pair<std::uint64_t, json>> entries;
  entries.reserve(m_edits.size() + m_loaded.timeline.size());
  for (const Edit& e : m_edits) {
    entries.push_back({e.frame, EditEntry(e)});
  }
  for (const PatchAction& a : m_loaded.timeline) {
    // What lies at the frame not yet rendered has not happened in this run.
    if (a.frame < clock) {
      json entry = EntryOf(a);
      if (a.kind == PatchAction::Kind::Set) {
        entry["value"] = StoredValue(a.instance, a.pin, a.value);
      }
      entries.push_back({a.frame, std::move(entry)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json timeline = json::array();
  // A drag or a release with the button up does nothing (an editor follows the mouse only between
  // a press and a release), and a patch may not hold one: the page's mouse and the patch's own
  // timeline can interleave on one panel so that one of them releases the other's press.
  std::map<std::string, bool> down;
  for (auto& [frame, entry] : entries) {
    if (entry.contains("press")) {
      down[entry["press"].get<std::string>()] = true;
    } else if (entry.contains("drag") && !down[entry["drag"].get<std::string>()]) {
      continue;
    } else if (entry.contains("release")) {
      bool& is_down = down[entry["release"].get<std::string>()];
      if (!is_down) {
        continue;
      }
      is_down = false;
    }
    // Moved, not copied: an entry may hold a text of hundreds of kilobytes.
    json timed = std::move(entry);
    timed["time"] = static_cast<double>(frame) / rate;
    timeline.push_back(std::move(timed));
  }
  root["timeline"] = std::move(timeline);
  // Deliverables named by a path are found from wherever the saved file is put.
  for (const std::string& name : m_loaded.instances) {
    json& entry = root["instances"][name];
    const std::string given = entry.value("deliverable", std::string());
    if (given.find('/') != std::string::npos || given.find('\\') != std::string::npos ||
        fs::path(given).has_extension()) {
      entry["deliverable"] = fs::absolute(m_loaded.patch->GetInstance(name).Deliverable().Path())
                                 .lexically_normal()
                                 .string();
    }
  }
  return root;
}

json LiveSession::ValueJson(const WVValue& value) const {
  switch (value.datatype) {
  case DT_FSAMPLE:
    return SampleToVolts(value.number);
  case DT_FLOAT:
    return value.number;
  case DT_TEXT:
    return value.text;
  default:
    return value.integer;
  }
}

json LiveSession::StoredValue(const std::string& instance, const std::string& pin_name,
                              const std::string& text) const {
  const WVEngine& patch = *m_loaded.patch;
  const WVPinInfo& pin = patch.GetInstance(instance).Pin(pin_name);
  if (pin.datatype == DT_TEXT) {
    return text;
  }
  const WVValue value = patch.ParseValue(instance, pin_name, text);
  json stored;
  if (pin.datatype == DT_BOOL) {
    stored = value.integer != 0;
  } else if (pin.datatype == DT_ENUM && !ChoiceText(pin, value.integer).empty()) {
    stored = ChoiceText(pin, value.integer);
  } else {
    stored = json::parse(text, nullptr, false);
    if (!stored.is_number()) {
      return text;
    }
  }
  const std::string again = stored.is_string()    ? stored.get<std::string>()
                            : stored.is_boolean() ? (stored.get<bool>() ? "1" : "0")
                                                  : stored.dump();
  try {
    if (patch.ParseValue(instance, pin_name, again) == value) {
      return stored;
    }
  } catch (const WVHostError&) {
  }
  return text;
}

json LiveSession::StatePatch() const {
  json root = m_root;
  root.erase("timeline");
  WVEngine& patch = *m_loaded.patch;
  for (const std::string& name : m_loaded.instances) {
    const WVInstance& instance = patch.GetInstance(name);
    json pins = root["instances"][name].value("pins", json::object());
    for (const WVPinInfo& pin : instance.Pins()) {
      if (!Settable(instance, pin)) {
        continue;
      }
      const WVValue value = patch.PinValue(name, pin.name);
      if (pin.datatype == DT_ENUM && !ChoiceText(pin, value.integer).empty()) {
        pins[pin.name] = ChoiceText(pin, value.integer);
      } else if (pin.datatype == DT_BOOL) {
        pins[pin.name] = value.integer != 0;
      } else {
        pins[pin.name] = ValueJson(value);
      }
    }
    if (!pins.empty()) {
      root["instances"][name]["pins"] = std::move(pins);
    }
  }
  return root;
}

std::string LiveSession::WriteSignals(OutputFolder& folder,
                                      const std::function<bool()>& keep_going) {
  const bool any = !m_loaded.record_numbers.empty() || m_loaded.voice;
  const std::uint64_t frames = any ? m_spool->Spooled() : Clock();
  // Written from the spool a stretch at a time, by the rule `wvhost run` writes its blocks by.
  const SignalPaths paths = StageSignalFiles(m_loaded, folder);
  SignalFiles signals(m_loaded, paths.wav, paths.voice, frames);
  m_spool->Replay(signals, keep_going);
  signals.CloseWav();
  signals.CloseVoice();
  if (frames == Clock()) {
    return "";
  }
  const double rate = m_loaded.patch->SampleRate();
  char text[160];
  std::snprintf(text, sizeof text,
                "the recorded signals hold the first %.1f s of the %.1f s played",
                static_cast<double>(frames) / rate, static_cast<double>(Clock()) / rate);
  return std::string(text) + ": " + m_spool_bound;
}

void LiveSession::WriteRenderedSignals(const json& replay, OutputFolder& folder,
                                       const std::function<bool()>& keep_going) const {
  LoadedPatch again = ParsePatch(replay.dump(), m_file.string(), m_finder, m_file.parent_path());
  StartPatch(again);
  WVEngine& patch = *again.patch;
  // The timeline as a render plays it; snapshots and what falls after the last frame change no
  // recorded value.
  for (const PatchAction& a : again.timeline) {
    if (a.frame >= again.frames) {
      continue;
    }
    if (a.kind == PatchAction::Kind::Set) {
      patch.ScheduleSetPin(a.frame, a.instance, a.pin, a.value);
    } else if (a.kind == PatchAction::Kind::Mouse) {
      patch.ScheduleMouse(a.frame, a.instance, a.mouse, a.x, a.y);
    }
  }
  const SignalPaths paths = StageSignalFiles(again, folder);
  SignalFiles signals(again, paths.wav, paths.voice, again.frames);
  patch.RenderBlocks(
      again.frames,
      [&signals](std::uint64_t first, std::uint64_t count) {
        signals.Add(first, static_cast<std::size_t>(count), first);
      },
      [&keep_going](std::uint64_t, std::uint64_t) {
        if (keep_going && !keep_going()) {
          throw OutputError("the writing of the recorded signals was abandoned");
        }
      });
  signals.CloseWav();
  signals.CloseVoice();
}

void LiveSession::WritePanels(OutputFolder& folder) {
  WVEngine& patch = *m_loaded.patch;
  for (const std::string& name : RenderFilesOf(m_loaded).panels) {
    const WVImage image = PaintPanel(patch, name).image;
    WritePanelPng(folder.Stage(PanelFile(name)), image.width, image.height, image.pixels.data());
  }
}

} // namespace wvhost
