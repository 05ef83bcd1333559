// Schoolbook multiplication of the decimal digits, then the digits past the
// point dropped with rounding on the first of them.
#include "mix/decimal_text.h"

#include <array>

namespace corvane::mix {
namespace {

constexpr std::size_t kLongestText = 64;
constexpr std::uint64_t kLargestResult = std::uint64_t{1} << 62;

}  // namespace

std::optional<std::int64_t> RoundedDecimal(std::string_view text, std::uint64_t multiplier, bool signAllowed) {
  if (text.size() > kLongestText) return std::nullopt;
  bool negative = false;
  if (signAllowed && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The digits, least significant first, and how many came after the point.
  std::array<std::uint8_t, kLongestText + 10> digits{};
  std::size_t count = 0;
  std::size_t afterPoint = 0;
  bool point = false;
  for (auto at = text.rbegin(); at != text.rend(); ++at) {
    if (*at == '.' && !point) {
      point = true;
      afterPoint = count;
    } else if (*at >= '0' && *at <= '9') {
      digits[count++] = static_cast<std::uint8_t>(*at - '0');
    } else {
      return std::nullopt;
    }
  }
  if (count == 0) return std::nullopt;
  // A multiplier up to 2^32 keeps every carry within 2^32.
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t product = digits[i] * multiplier + carry;
    digits[i] = static_cast<std::uint8_t>(product % 10);
    carry = product / 10;
  }
  for (; carry != 0; carry /= 10) digits[count++] = static_cast<std::uint8_t>(carry % 10);
  std::uint64_t whole = 0;
  for (std::size_t i = count; i-- > afterPoint;) {
    if (whole > kLargestResult / 10) return std::nullopt;
    whole = whole * 10 + digits[i];
  }
  // The first digit dropped decides, so a half goes away from zero.
  if (afterPoint > 0 && digits[afterPoint - 1] >= 5) ++whole;
  if (whole > kLargestResult) return std::nullopt;
  const auto result = static_cast<std::int64_t>(whole);
  return negative ? -result : result;
}

std::optional<std::uint64_t> FramesFromSeconds(std::string_view seconds, std::uint32_t rate) {
  const std::optional<std::int64_t> frames = RoundedDecimal(seconds, rate, false);
  if (!frames) return std::nullopt;
  return static_cast<std::uint64_t>(*frames);
}

std::optional<Decibels> DecibelsFromText(std::string_view db) {
  const std::optional<std::int64_t> steps =
      RoundedDecimal(db, std::uint64_t{1} << Decibels::kFractionBits, true);
  if (!steps) return std::nullopt;
  return Decibels{*steps};
}

}  // namespace corvane::mix
