// Loading a deliverable through the platform's loader, and reading what it says of itself.
#include "host/core/boundary.h"
#include "host/core/platform.h"

#include <cstring>

namespace wvhost::kit {

namespace {

// Copies a module's C string into a string the host owns; null becomes empty, since constructing a
// std::string from a null pointer is undefined.
std::string TextOf(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

} // namespace

std::unique_ptr<WVLibrary> WVLibrary::Open(const std::string& path, WVLoadFailure& failure) {
  // Clears what an earlier attempt left, so a reused record can't mix two results.
  failure = {};
  void* handle = platform::OpenLibrary(path, failure.reason);
  if (handle == nullptr) {
    return nullptr;
  }
  failure.opened = true;
  // From here the object owns the handle, so each later return of null closes the library through
  // the destructor.
  std::unique_ptr<WVLibrary> library(new WVLibrary());
  library->m_handle = handle;
  library->m_get_module_properties = reinterpret_cast<GetModulePropertiesFn>(
      platform::LibrarySymbol(handle, "getModuleProperties"));
  library->m_make_module =
      reinterpret_cast<MakeModuleFn>(platform::LibrarySymbol(handle, "makeModule"));
  // Both flags are set before the test, so a library lacking both entry points is reported as
  // lacking both.
  failure.lacks_get_properties = library->m_get_module_properties == nullptr;
  failure.lacks_make_module = library->m_make_module == nullptr;
  if (failure.lacks_get_properties || failure.lacks_make_module) {
    return nullptr;
  }
  return library;
}

WVLibrary::~WVLibrary() {
  // After KeepLoaded the handle is deliberately left open, so function pointers into the library
  // outlive this object.
  if (!m_keep) {
    platform::CloseLibrary(m_handle);
  }
}

void* WVLibrary::Symbol(const char* name) const {
  return platform::LibrarySymbol(m_handle, name);
}

std::int32_t ReadIdentity(GetModulePropertiesFn get_module_properties, WVModuleProperties& props) {
  // Fields the module doesn't fill then read as zero or null, which IdentityOf turns into empty
  // texts.
  std::memset(&props, 0, sizeof props);
  return get_module_properties(0, &props);
}

WVDeliverableIdentity IdentityOf(const WVModuleProperties& props) {
  WVDeliverableIdentity identity;
  identity.name = TextOf(props.name);
  identity.id = TextOf(props.id);
  identity.about = TextOf(props.about);
  identity.flags = props.flags;
  identity.sdk_version = props.sdk_version;
  return identity;
}

std::vector<WVPinDescription> ReadPinDescriptions(WVModuleRecord* record, bool* too_many,
                                                  WVDescribeHook before_each) {
  std::vector<WVPinDescription> pins;
  // Assumes a cut list until the module answers 0 or proves to have no dispatcher; running out the
  // loop leaves it true.
  if (too_many != nullptr) {
    *too_many = true;
  }
  if (record == nullptr || record->dispatcher == nullptr) {
    if (too_many != nullptr) {
      *too_many = false;
    }
    return pins;
  }
  std::int32_t position = 0;
  for (std::int32_t i = 0; i < MAX_PIN_DESCRIPTIONS; ++i) {
    if (before_each != nullptr) {
      before_each(i);
    }
    WVPinDescription pin;
    std::memset(&pin.props, 0, sizeof pin.props);
    // The answer 0 ends the list, and this index's record is dropped whatever was written to it.
    if (record->dispatcher(record, MD_GET_PIN_PROPERTIES, i, 0, &pin.props, 0.0f) == 0) {
      if (too_many != nullptr) {
        *too_many = false;
      }
      break;
    }
    const WVPinProperties& props = pin.props;
    pin.has_name = props.name != nullptr;
    pin.info.index = i;
    pin.info.name = TextOf(props.name);
    pin.info.direction = props.direction;
    pin.info.datatype = props.datatype;
    pin.info.flags = props.flags;
    // A null default stays unset, so HasDefault can tell it from an empty text.
    if (props.default_value != nullptr) {
      pin.info.default_text = props.default_value;
    }
    if (props.list_text != nullptr) {
      pin.info.list_text = props.list_text;
    }
    // Position counts audio pins alone while index counts all: audio, editor, audio gives
    // positions 0, -1, 1 at indexes 0, 1, 2.
    pin.info.position = WVIsAudioPin(props) ? position++ : -1;
    pins.push_back(std::move(pin));
  }
  return pins;
}

} // namespace wvhost::kit
