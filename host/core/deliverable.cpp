#include "host/core/boundary.h"
#include "host/core/exception_text.h"
#include "host/core/host.h"
#include "host/core/platform.h"

#include <filesystem>

namespace wvhost {

namespace {

// The probe instance that lists a deliverable's pins needs no host: every request answers 0.
wv_intptr WV_CDECL ProbeCallback(WVModuleRecord*, std::int32_t, std::int32_t, std::int32_t, void*,
                                 float) {
  return 0;
}

std::unique_ptr<kit::WVLibrary> OpenLibrary(const std::string& path) {
  kit::WVLoadFailure failure;
  std::unique_ptr<kit::WVLibrary> library = kit::WVLibrary::Open(path, failure);
  if (library != nullptr) {
    return library;
  }
  if (!failure.opened) {
    throw WVHostError("cannot load deliverable " + path + ": " + failure.reason);
  }
  std::string missing;
  if (failure.lacks_get_properties) {
    missing = "getModuleProperties";
  }
  if (failure.lacks_make_module) {
    missing += (missing.empty() ? "" : " and ") + std::string("makeModule");
  }
  throw WVHostError("deliverable " + path + " lacks the entry point" +
                    (missing.find(" and ") != std::string::npos ? "s " : " ") + missing);
}

} // namespace

std::shared_ptr<WVDeliverable> WVDeliverable::Load(const std::string& given) {
  // A relative path is the file it names from the current folder; the loader itself, handed a
  // name without a folder part, would search its own folders and might load another file.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  if (ec || given.empty()) {
    throw WVHostError("cannot load deliverable '" + given + "': not a path to a file");
  }
  const std::string path = absolute.lexically_normal().string();
  std::shared_ptr<WVDeliverable> deliverable(new WVDeliverable());
  deliverable->m_path = path;
  deliverable->m_library = OpenLibrary(path);
  deliverable->m_get_module_properties = deliverable->m_library->GetModuleProperties();
  deliverable->m_make_module = deliverable->m_library->MakeModule();

  // A C++ exception out of the deliverable is reported with what it is and where it came from.
  const char* during = "getModuleProperties(0)";
  try {
    WVModuleProperties props;
    if (kit::ReadIdentity(deliverable->m_get_module_properties, props) == 0) {
      throw WVHostError("deliverable " + path + " answers getModuleProperties(0) with 0");
    }
    deliverable->m_identity = kit::IdentityOf(props);

    during = "makeModule(0, 1)";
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
    during = "reading its pin descriptions";
    for (kit::WVPinDescription& pin : kit::ReadPinDescriptions(record)) {
      deliverable->m_pins.push_back(std::move(pin.info));
    }
    during = "MD_CLOSE";
    record->dispatcher(record, MD_CLOSE, 0, 0, nullptr, 0.0f);
  } catch (const WVHostError&) {
    throw;
  } catch (...) {
    throw WVHostError("deliverable " + path + ": " + during + " threw " + CurrentExceptionText());
  }
  return deliverable;
}

std::string WVDeliverable::FileName(std::string_view name) {
  return platform::LibraryFileName(name);
}

WVDeliverable::~WVDeliverable() = default;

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
  return m_library->Symbol(name);
}

} // namespace wvhost
