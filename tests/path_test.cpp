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
  const char16_t loneLow[] = {u'a', 0xDFB5, 0};  // past the surrogates that stand for bytes
  const char16_t highAtEnd[] = {0xD83C, 0};
  EXPECT_EQ(platform::Utf16ToUtf8(loneHigh), std::nullopt);
  EXPECT_EQ(platform::Utf16ToUtf8(loneLow), std::nullopt);
  EXPECT_EQ(platform::Utf16ToUtf8(highAtEnd), std::nullopt);
}

// Names that are not UTF-8: every byte that starts no valid sequence is one
// lone surrogate U+DC80..U+DCFF, and the bytes come back unchanged.
struct ByteName {
  std::string bytes;
  std::u16string units;
  std::string shown;  // in messages
};

TEST(Utf16ToUtf8, BytesThatAreNotUtf8ComeBackUnchanged) {
  const ByteName names[] = {
      {"caf\xe9.wav", u"caf\xdce9.wav", "caf\\xE9.wav"},                           // Latin-1
      {"\xff\x80", u"\xdcff\xdc80", "\\xFF\\x80"},                               // never a lead byte, a lone continuation
      {"\xc3", u"\xdcc3", "\\xC3"},                                                // a sequence cut short
      {"\xe6\xb0.wav", u"\xdce6\xdcb0.wav", "\\xE6\\xB0.wav"},                 // cut short before more text
      {"\xc0\xaf", u"\xdcc0\xdcaf", "\\xC0\\xAF"},                               // overlong
      {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80", "\\xED\\xB2\\x80"},            // U+DC80 itself spelled in UTF-8
      {"\xe9 caf\xc3\xa9", u"\xdce9 caf\u00e9", "\\xE9 caf\xc3\xa9"},          // both kinds in one name
  };
  for (const ByteName& name : names) {
    EXPECT_EQ(platform::Utf8ToUtf16(name.bytes), name.units) << name.shown;
    EXPECT_EQ(platform::Utf16ToUtf8(name.units.c_str()), name.bytes) << name.shown;
    EXPECT_EQ(platform::EscapedUtf8(name.bytes), name.shown);
  }
  EXPECT_EQ(platform::Utf8ToUtf16(std::string("a\0b", 3)), std::nullopt);  // no name holds a NUL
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
  const char16_t lone[] = {u'/', u't', u'm', u'p', u'/', 0xDC00, 0};  // stands for no byte
  EXPECT_EQ(sound.Load(nullptr), 0);
  EXPECT_EQ(sound.Load(lone), 0);
  EXPECT_EQ(output.Ops(), "");
}

}  // namespace
}  // namespace corvane::test
