// Every deliverable of the one list is in the LV2 bundle: the adapter offers its plug-in and the
// manifest names it, and likewise its audio-port twin exactly when it has sample pins. (The
// checks in LV2 hosts compare each plug-in's ports; this needs no host and runs in every build.)
#include "host/core/host.h"
#include "wv_deliverable_list.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

constexpr const char* BASE = "urn:wvpack:lv2:";

class BundleOffers : public ::testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() {
    void* library = dlopen(WV_LV2_ADAPTER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << WV_LV2_ADAPTER << ": " << dlerror();
    const auto descriptors =
        reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(descriptors, nullptr);
    for (std::uint32_t i = 0; const LV2_Descriptor* d = descriptors(i); ++i) {
      s_offered.insert(d->URI);
    }
    dlclose(library);
    std::ifstream manifest(std::string(WV_LV2_BUNDLE) + "/manifest.ttl");
    s_manifest.assign(std::istreambuf_iterator<char>(manifest), std::istreambuf_iterator<char>());
  }
  static bool Offered(const std::string& id) { return s_offered.count(BASE + id) > 0; }
  static bool InManifest(const std::string& id) {
    return s_manifest.find("<" + std::string(BASE) + id + ">\n  a lv2:Plugin ;") !=
           std::string::npos;
  }

  static std::set<std::string> s_offered;
  static std::string s_manifest;
};
std::set<std::string> BundleOffers::s_offered;
std::string BundleOffers::s_manifest;

TEST_P(BundleOffers, ItsPlugInAndATwinWhereItHasSamplePins) {
  const std::string name = GetParam();
  const auto deliverable = wvhost::WVDeliverable::Load(std::string(WV_LV2_BUNDLE) + "/" +
                                                       wvhost::WVDeliverable::FileName(name));
  const bool samples =
      std::any_of(deliverable->Pins().begin(), deliverable->Pins().end(),
                  [](const wvhost::WVPinInfo& pin) { return pin.datatype == DT_FSAMPLE; });
  EXPECT_TRUE(Offered(name)) << "the adapter offers no plug-in " << BASE << name;
  EXPECT_TRUE(InManifest(name)) << "manifest.ttl names no plug-in " << BASE << name;
  EXPECT_EQ(Offered(name + "-audio"), samples)
      << name << (samples ? " has sample pins and no audio twin" : " has a twin and no sample pin");
  EXPECT_EQ(InManifest(name + "-audio"), samples) << "manifest.ttl, " << name << "-audio";
}

INSTANTIATE_TEST_SUITE_P(Deliverables, BundleOffers, ::testing::ValuesIn(wvpack::DELIVERABLE_NAMES),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
