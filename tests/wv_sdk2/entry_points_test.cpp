// The two exported entry points: identity and the module factory.
#include "testpins.h"

#include <cstring>

using namespace wvtest;

namespace {

// Calls the two exported entry points directly, without a mock host. The property tests start from
// a structure filled with the byte 0x5C, so that a field left alone can be told from one that was
// written, even with 0. The factory tests try refused and accepted pairs of index and type, and
// close each record they get through its own dispatcher.
WVModuleProperties Filled() {
  WVModuleProperties props;
  std::memset(&props, 0x5C, sizeof props);
  return props;
}

TEST(GetModuleProperties, OtherIndexesAnswerZeroAfterWritingTheVersion) {
  for (std::int32_t index : {1, -1, 7}) {
    SCOPED_TRACE(index);
    WVModuleProperties props = Filled();
    const WVModuleProperties before = props;
    EXPECT_EQ(TestPins().getModuleProperties(index, &props), 0);
    EXPECT_EQ(props.sdk_version, 2230);
    // The one field that may change is put back to its old value, so that the byte comparison
    // covers all the others at once.
    props.sdk_version = before.sdk_version;
    EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0) << "nothing else is written";
  }
}

TEST(GetModuleProperties, IndexZeroWritesIdentityAndEditorFlags) {
  WVModuleProperties props = Filled();
  const std::int32_t reserved = props.reserved;
  EXPECT_EQ(TestPins().getModuleProperties(0, &props), 1);
  EXPECT_STREQ(props.name, "vh_testpins");
  EXPECT_STREQ(props.id, "vh_testpins");
  // This compares addresses, not characters: both texts read the same but must not share storage.
  EXPECT_NE(props.name, props.id) << "two separate copies of the text";
  EXPECT_STREQ(props.about, "runtime test module");
  EXPECT_EQ(props.flags, MF_EDITOR);
  EXPECT_EQ(props.reserved, reserved);
  EXPECT_EQ(props.sdk_version, 2230);
}

// A deliverable without an editor leaves `flags` as the host filled it, and serves no type 2.
TEST(GetModuleProperties, DeliverableWithoutEditorLeavesFlags) {
  Plugin counter("vh_counter");
  WVModuleProperties props = Filled();
  const WVModuleProperties before = props;
  EXPECT_EQ(counter.getModuleProperties(0, &props), 1);
  // The expected value is the fill pattern and not 0, so a deliverable that clears the flags fails
  // as well.
  EXPECT_EQ(props.flags, before.flags);
  EXPECT_EQ(props.reserved, before.reserved);
  EXPECT_NE(props.name, props.id) << "two separate copies of the text";
  EXPECT_EQ(counter.makeModule(0, 2, nullptr, nullptr), nullptr);
}

struct RefusedCase {
  const char* name;
  std::int32_t index;
  std::int32_t type;
};

class MakeModuleRefuses : public testing::TestWithParam<RefusedCase> {};

// Nothing is created: the sanitizer build would report an object left behind.
TEST_P(MakeModuleRefuses, AnswersNull) {
  SetPins({});
  EXPECT_EQ(TestPins().makeModule(GetParam().index, GetParam().type, nullptr, nullptr), nullptr);
  // An empty log shows that no module code that logs has run for the refused request.
  EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, MakeModuleRefuses,
    testing::Values(RefusedCase{"IndexOneTypeOne", 1, 1}, RefusedCase{"IndexOneTypeTwo", 1, 2},
                    RefusedCase{"IndexMinusOne", -1, 1}, RefusedCase{"TypeZero", 0, 0},
                    RefusedCase{"TypeThree", 0, 3}, RefusedCase{"TypeMinusOne", 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeModule, TypeOneMakesAProcessingRecordEachTime) {
  SetPins({});
  // The top bit of the 32-bit value is set, so a trip through a signed 32-bit integer would show
  // on a 64-bit build: 0x80000001 would come back as 0xFFFFFFFF80000001.
  void* host_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x80000001u));
  auto* first = static_cast<WVModuleRecord*>(TestPins().makeModule(0, 1, nullptr, host_data));
  auto* second = static_cast<WVModuleRecord*>(TestPins().makeModule(0, 1, nullptr, nullptr));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Two records must not share one module object, or closing the first would pull it from under
  // the second.
  EXPECT_NE(first->object, second->object);
  EXPECT_EQ(first->magic, WV_MODULE_MAGIC);
  EXPECT_EQ(first->host_data, host_data);
  EXPECT_EQ(second->host_data, nullptr);
  // Closing is needed as cleanup too: an instance left open would be reported as a leak by a
  // sanitizer build.
  EXPECT_EQ(first->dispatcher(first, MD_CLOSE, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(second->dispatcher(second, MD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST(MakeModule, TypeTwoMakesAnEditorRecord) {
  void* host_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7FFFFFF3u));
  auto* record = static_cast<WVGuiRecord*>(TestPins().makeModule(0, 2, nullptr, host_data));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->magic, WV_GUI_MAGIC);
  EXPECT_EQ(record->host_data, host_data);
  // The editor record has its own dispatcher and opcodes, so it is closed with GD_CLOSE and not
  // with MD_CLOSE.
  EXPECT_EQ(record->dispatcher(record, GD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
