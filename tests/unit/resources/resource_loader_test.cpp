// Reading resources that are linked into a program, and refusing damaged
// resource data.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "resource_module.h"

extern "C" const unsigned char SampleResources[];

namespace {

uint32_t TotalSize(const unsigned char* data) {
  return uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16 | uint32_t(data[11]) << 24;
}

TEST(EmbeddedResources, ReadsEveryKindOfResource) {
  const ResourceModule* m = OpenResourceModuleFromData(SampleResources);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ResModuleInfo(m)->letter, 'X');  // upper-cased
  EXPECT_EQ(ResModuleInfo(m)->language, "Deutsch");
  EXPECT_EQ(ResModuleInfo(m)->helpName, "");

  EXPECT_EQ(ResString(m, 1), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(ResString(m, 2), "tab\there!");
  EXPECT_TRUE(HasResString(m, 3));
  EXPECT_EQ(ResString(m, 3), "");

  // A cut never splits a two-byte character: "Gr" + half of the ö would be 3 bytes.
  char buf[8];
  EXPECT_EQ(LoadResString(m, 1, buf, 4), 2u);
  EXPECT_STREQ(buf, "Gr");
  EXPECT_EQ(LoadResString(m, 1, buf, 5), 4u);
  EXPECT_STREQ(buf, "Gr\xC3\xB6");

  const MenuTemplate* menu = LoadMenuTemplate(m, 10);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 1u);
  ASSERT_EQ(menu->items[0].items.size(), 1u);
  const MenuItem& deep = menu->items[0].items[0].items.at(0);
  EXPECT_EQ(deep.id, 13u);
  EXPECT_EQ(deep.text, "~Ende\tF3");
  EXPECT_EQ(deep.attributes, uint32_t(MA_DISABLED));

  const DialogTemplate* d = LoadDialogTemplate(m, 100);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->font, "9.Helv");
  EXPECT_EQ(d->cy, -5);
  ASSERT_EQ(d->controls.size(), 3u);
  EXPECT_EQ(d->controls[0].kind, CTL_BITMAP);
  EXPECT_EQ(d->controls[0].resourceId, 200u);
  EXPECT_EQ(d->controls[1].style, uint32_t(CS_AUTOSCROLL | CS_READONLY | CS_TABSTOP));
  EXPECT_EQ(d->controls[2].y, -2);

  const BitmapResource* b = LoadBitmap(m, 200);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image.format, "xpm");
  std::string file(b->image.fileData.begin(), b->image.fileData.end());
  EXPECT_EQ(file.rfind("/* XPM */", 0), 0u);
  EXPECT_NE(file.find("\"baab\"};"), std::string::npos);

  CloseResourceModule(m);
}

TEST(EmbeddedResources, CurrentModuleIsClearedWhenItCloses) {
  const ResourceModule* m = OpenResourceModuleFromData(SampleResources);
  ASSERT_NE(m, nullptr);
  SetCurrentResources(m);
  EXPECT_EQ(CurrentResources(), m);
  EXPECT_EQ(ResString(CurrentResources(), 2), "tab\there!");
  CloseResourceModule(m);
  EXPECT_EQ(CurrentResources(), nullptr);
}

// Every damaged copy is refused as a whole; none is read past its end (the
// sanitizer build checks that).
TEST(EmbeddedResources, DamagedDataIsRefused) {
  const uint32_t size = TotalSize(SampleResources);
  const std::vector<unsigned char> good(SampleResources, SampleResources + size);
  struct Damage {
    const char* what;
    void (*apply)(std::vector<unsigned char>&);
  };
  const Damage damages[] = {
      {"wrong magic", [](std::vector<unsigned char>& d) { d[0] = 'X'; }},
      {"total size too small", [](std::vector<unsigned char>& d) { d[8] = uint8_t(d[8] - 1); }},
      {"one record more than present", [](std::vector<unsigned char>& d) { d[12] = uint8_t(d[12] + 1); }},
      {"first record longer than the block", [](std::vector<unsigned char>& d) { d[16 + 11] = 0x7F; }},
      {"header cut short", [](std::vector<unsigned char>& d) { d[8] = 10; d[9] = d[10] = d[11] = 0; }},
  };
  for (const Damage& dmg : damages) {
    std::vector<unsigned char> copy = good;
    dmg.apply(copy);
    // The copy may claim more than it holds; give it room so the claim is checked, not the heap.
    copy.resize(copy.size() + 64, 0);
    EXPECT_EQ(OpenResourceModuleFromData(copy.data()), nullptr) << dmg.what;
  }
  // Counts and lengths inside records: flip every byte past the header once;
  // whatever is accepted must still be a readable module.
  for (size_t i = 16; i < good.size(); ++i) {
    std::vector<unsigned char> copy = good;
    copy[i] = uint8_t(copy[i] ^ 0xFF);
    const ResourceModule* m = OpenResourceModuleFromData(copy.data());
    if (m) {
      EXPECT_NE(ResModuleInfo(m), nullptr);
    }
    CloseResourceModule(m);
  }
  EXPECT_EQ(OpenResourceModuleFromData(nullptr), nullptr);
  EXPECT_EQ(OpenResourceModule("/nonexistent/libvrnrscgb.so"), nullptr);
  EXPECT_EQ(OpenResourceModule(""), nullptr);
}

}  // namespace
