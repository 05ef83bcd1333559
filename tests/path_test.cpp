// UTF-16 paths reach the file system as the names they spell.
#include <gtest/gtest.h>

#include "platform/posix/utf16.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

TEST(Utf16ToUtf8, ConvertsEveryPlane) {
  EXPECT_EQ(platform::Utf16ToUtf8(u"plain.wav"), "plain.wav");
  EXPECT_EQ(platform::Utf16ToUtf8(u"caf\u00e9-\u6c34.wav"), "caf\xc3\xa9-\xe6\xb0\xb4.wav");
  EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F3B5.wav"), "\xf0\x9f\x8e\xb5.wav");
  EXPECT_EQ(platform::Utf16ToUtf8(u""), "");
}

TEST(Utf16ToUtf8, RefusesLoneSurrogates) {
  const char16_t loneHigh[] = {u'a', 0xD83C, u'b', 0};
  const char16_t loneLow[] = {u'a', 0xDFB5, 0};
  const char16_t highAtEnd[] = {0xD83C, 0};
  EXPECT_EQ(platform::Utf16ToUtf8(loneHigh), std::nullopt);
  EXPECT_EQ(platform::Utf16ToUtf8(loneLow), std::nullopt);
  EXPECT_EQ(platform::Utf16ToUtf8(highAtEnd), std::nullopt);
}

TEST(LoadPath, NamesOutsideTheBasicPlaneOpen) {
  TestOutput output;
  TempDir dir;
  const auto file = dir.Write("\xf0\x9f\x8e\xb5 caf\xc3\xa9.wav", CanonicalWave(1, 8000, 8, Pattern(20)));
  CWaveSound sound;
  EXPECT_EQ(sound.Load(Utf16(file).c_str()), 1);
  EXPECT_EQ(sound.sampleBytes, 20u);
}

TEST(LoadPath, NullAndLoneSurrogatePathsCannotBeOpened) {
  TestOutput output;
  CWaveSound sound;
  const char16_t lone[] = {u'/', u't', u'm', u'p', u'/', 0xDC00, 0};
  EXPECT_EQ(sound.Load(nullptr), 0);
  EXPECT_EQ(sound.Load(lone), 0);
  EXPECT_EQ(output.Ops(), "");
}

}  // namespace
}  // namespace corvane::test
