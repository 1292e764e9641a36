#include "host.h"
#include "internal.h"
#include "platform.h"

#include <cstring>
#include <filesystem>

namespace wvhost {

namespace {

// The probe instance that lists a deliverable's pins needs no host: every request answers 0.
wv_intptr WV_CDECL ProbeCallback(WVModuleRecord*, std::int32_t, std::int32_t, std::int32_t, void*,
                                 float) {
  return 0;
}

std::string TextOf(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

} // namespace

namespace detail {

std::vector<PinDescription> QueryPins(WVModuleRecord* record) {
  std::vector<PinDescription> pins;
  if (record == nullptr || record->dispatcher == nullptr) {
    return pins;
  }
  std::int32_t position = 0;
  for (std::int32_t i = 0; i < MAX_PIN_DESCRIPTIONS; ++i) {
    WVPinProperties props;
    std::memset(&props, 0, sizeof props);
    if (record->dispatcher(record, MD_GET_PIN_PROPERTIES, i, 0, &props, 0.0f) == 0) {
      break;
    }
    PinDescription pin;
    pin.info.index = i;
    pin.info.name = TextOf(props.name);
    pin.info.direction = props.direction;
    pin.info.datatype = props.datatype;
    pin.info.flags = props.flags;
    if (props.default_value != nullptr) {
      pin.info.default_text = props.default_value;
    }
    if (props.list_text != nullptr) {
      pin.info.list_text = props.list_text;
    }
    pin.info.position = WVIsAudioPin(props) ? position++ : -1;
    pin.variable = props.variable_ptr;
    pins.push_back(std::move(pin));
  }
  return pins;
}

} // namespace detail

std::shared_ptr<WVDeliverable> WVDeliverable::Load(const std::string& given) {
  // The loader searches its own folders for a name without a folder part, and may then load
  // another file of that name: it is only ever handed an absolute path.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  if (ec || given.empty()) {
    throw WVHostError("cannot load deliverable '" + given + "': not a path to a file");
  }
  const std::string path = absolute.lexically_normal().string();
  std::string reason;
  void* library = platform::OpenLibrary(path, reason);
  if (library == nullptr) {
    throw WVHostError("cannot load deliverable " + path + ": " + reason);
  }
  std::shared_ptr<WVDeliverable> deliverable(new WVDeliverable());
  deliverable->m_path = path;
  deliverable->m_library = library;
  deliverable->m_get_module_properties = reinterpret_cast<GetModulePropertiesFn>(
      platform::LibrarySymbol(library, "getModuleProperties"));
  deliverable->m_make_module =
      reinterpret_cast<MakeModuleFn>(platform::LibrarySymbol(library, "makeModule"));
  std::string missing;
  if (deliverable->m_get_module_properties == nullptr) {
    missing = "getModuleProperties";
  }
  if (deliverable->m_make_module == nullptr) {
    missing += (missing.empty() ? "" : " and ") + std::string("makeModule");
  }
  if (!missing.empty()) {
    throw WVHostError("deliverable " + path + " lacks the entry point" +
                      (missing.find(" and ") != std::string::npos ? "s " : " ") + missing);
  }

  WVModuleProperties props;
  std::memset(&props, 0, sizeof props);
  if (deliverable->m_get_module_properties(0, &props) == 0) {
    throw WVHostError("deliverable " + path + " answers getModuleProperties(0) with 0");
  }
  deliverable->m_identity.name = TextOf(props.name);
  deliverable->m_identity.id = TextOf(props.id);
  deliverable->m_identity.about = TextOf(props.about);
  deliverable->m_identity.flags = props.flags;
  deliverable->m_identity.sdk_version = props.sdk_version;

  auto* record =
      static_cast<WVModuleRecord*>(deliverable->m_make_module(0, 1, &ProbeCallback, nullptr));
  if (record == nullptr) {
    throw WVHostError("deliverable " + path + " answers makeModule(0, 1) with null");
  }
  if (record->magic != WV_MODULE_MAGIC || record->dispatcher == nullptr) {
    // A record that is not one cannot be closed safely; it is left alone.
    throw WVHostError("deliverable " + path + " answers makeModule(0, 1) with a record that " +
                      "lacks the magic number or the dispatcher");
  }
  for (detail::PinDescription& pin : detail::QueryPins(record)) {
    deliverable->m_pins.push_back(std::move(pin.info));
  }
  record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f);
  return deliverable;
}

std::string WVDeliverable::FileName(std::string_view name) {
  return platform::LibraryFileName(name);
}

WVDeliverable::~WVDeliverable() {
  platform::CloseLibrary(m_library);
}

const WVPinInfo* WVDeliverable::FindPin(std::string_view name) const {
  for (const WVPinInfo& pin : m_pins) {
    if (pin.name == name) {
      return &pin;
    }
  }
  return nullptr;
}

std::int32_t WVDeliverable::AudioPinCount() const {
  std::int32_t count = 0;
  for (const WVPinInfo& pin : m_pins) {
    count += pin.IsAudio() ? 1 : 0;
  }
  return count;
}

void* WVDeliverable::Symbol(const char* name) const {
  return platform::LibrarySymbol(m_library, name);
}

} // namespace wvhost
