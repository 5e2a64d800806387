// The OEM records of the engine module.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LmUtils/ResourceState.h"
#include "ResourceTestSupport.h"
#include "owutils/LmOem.h"

namespace {

template <typename T>
T At(const LM_OEM_INFO& info, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&info) + offset, sizeof value);
  return value;
}

class OemTest : public ResTest::ResourceTest {};

// A missing engine module fails alike (the loader's test).
TEST_F(OemTest, WithoutTheEngineModulesExportsEverythingFails) {
  UseModules(ResTest::MakeModuleFolder({"no-oem/OWEngineRes409" OWTEST_MODULE_SUFFIX}));
  auto info = std::make_unique<LM_OEM_INFO>();
  std::memset(info.get(), 0x5A, sizeof *info);
  EXPECT_EQ(GetOEMDataTCHAR(info.get()), 0xFFFFFFFFu);
  const auto* bytes = reinterpret_cast<const unsigned char*>(info.get());
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof *info, [](unsigned char b) { return b == 0; }));

  _tagSYSOEM* data = reinterpret_cast<_tagSYSOEM*>(info.get());
  EXPECT_EQ(GetOEMDataTextPtr(&data), 0xFFFFFFFFu);
  EXPECT_EQ(data, nullptr);
  _tagOEMEmailInfo* mail = reinterpret_cast<_tagOEMEmailInfo*>(info.get());
  EXPECT_EQ(GetOEMEmailInfoTextPtr(&mail), 0xFFFFFFFFu);
  EXPECT_EQ(mail, nullptr);
  EXPECT_EQ(GetOEMDataTextPtr(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(GetOEMDataTCHAR(nullptr), 0xFFFFFFFFu);
}

TEST_F(OemTest, WideCopyWidensBySignExtensionAndKeepsReservedBytes) {
  UseModules(ResTest::MakeModuleFolder({"OWEngineRes409" OWTEST_MODULE_SUFFIX}));
  auto info = std::make_unique<LM_OEM_INFO>();
  std::memset(info.get(), 0x5A, sizeof *info);
  ASSERT_EQ(GetOEMDataTCHAR(info.get()), 0u);
  const LM_OEM_INFO& r = *info;
  // The pointers hand out the module's own records (the crash reporter's test takes the first).
  _tagOEMEmailInfo* mail = nullptr;
  ASSERT_EQ(GetOEMEmailInfoTextPtr(&mail), 0u);
  EXPECT_EQ(mail, LmUtils::g_pOEMEmailInfo);

  // The record's values; the e-mail record's 8-bit values (at 36108 and 36124) zero-extended.
  const std::pair<size_t, std::uint32_t> values[] = {
      {0, 0x11223344u}, {4, 1234u},      {8, 5u},          {12, 2u},         {16, 0u},      {20, 0xFFFFFFFFu},
      {9500, 4764u},    {9504, 0u},      {9508, 4772u},    {36108, 0xABu},   {36112, 4336u}, {36116, 4340u},
      {36120, 4344u},   {36124, 0xFEu}};
  for (const auto& [offset, value] : values) EXPECT_EQ(At<std::uint32_t>(r, offset), value) << offset;
  // "ABC" and its terminator, the rest of the field not written; 0xE9 becomes 0xFFE9, not 0x00E9.
  const std::pair<size_t, std::uint16_t> units[] = {{24, 0x41}, {26, 0x42}, {28, 0x43}, {30, 0},
                                                    {32, 0x5A5A}, {56 + 3 * 2, 0xFFE9}, {312, 0xFFE9}};
  for (const auto& [offset, unit] : units) EXPECT_EQ(At<std::uint16_t>(r, offset), unit) << offset;
  EXPECT_EQ(std::u16string(r.szReportName, 3), u"Caf");
  // A text filling its whole field (15 characters and the terminator in 16 bytes).
  const std::pair<const char16_t*, const char16_t*> texts[] = {
      {r.szText584, u"0123456789ABCDE"}, {r.aszText600[0], u"first"},        {r.aszText600[1], u""},
      {r.aszText600[3], u"fourth"},      {r.szText4249, u"last text"},       {r.szEmailText0, u"subject"},
      {r.szEmailText100, u"reports@example.test"}, {r.szEmailText175, u"body"}, {r.szEmailText4272, u""},
      {r.szEmailText4304, u"4304"},      {r.szEmailText5373, u"tail"}};
  for (const auto& [field, text] : texts) EXPECT_EQ(std::u16string(field), text);
  EXPECT_EQ(r.byValue3224, 7);
  EXPECT_EQ(r.byValue4761, 0x81);
  EXPECT_EQ(r.byValue4762, 0x82);
  EXPECT_EQ(r.byValue4776, 0);
  EXPECT_EQ(r.byValue4777, 255);

  // The stretches the copy never writes keep the caller's bytes.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  for (auto [from, to] : {std::pair<size_t, size_t>{9514, 9516}, {9644, 17836}, {26178, 34882}, {35082, 36108}}) {
    for (size_t i = from; i < to; ++i) ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;
  }
}

TEST(OemWideningTest, FieldWithoutTerminatorEndsWithZeroUnit) {
  // A narrow field filled to its end has no terminator of its own: the last unit becomes one.
  // Checked through a record built in memory, as a module built elsewhere could hold it.
  _tagSYSOEM oem{};
  _tagOEMEmailInfo mail{};
  std::memset(oem.szText24, 'x', sizeof oem.szText24);
  LmUtils::g_hEngineResources = reinterpret_cast<HINSTANCE>(&oem);  // any non-null handle
  LmUtils::g_pOEMData = &oem;
  LmUtils::g_pOEMEmailInfo = &mail;
  auto info = std::make_unique<LM_OEM_INFO>();
  EXPECT_EQ(GetOEMDataTCHAR(info.get()), 0u);
  EXPECT_EQ(std::u16string(info->szText24), std::u16string(15, u'x'));
  LmUtils::detail::ResetResourceStateForTesting();
}

}  // namespace
