// Byte operations on many bytes at a time: finding the first byte of a few
// given values or below a limit (to split lines, to skip the parts of a line
// where no code can begin, to find a code's first character) and folding a to
// z to upper case. Eight bytes go into a 64-bit word with plain integer
// arithmetic; with GCC or Clang, whose vector types every target supports,
// searches also take sixteen bytes at a time (their marks gathered by one
// instruction where SSE2 is there).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagloom {
namespace word_ops {

inline constexpr std::uint64_t kLowBytes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::uint64_t kLow7Bits = 0x7F7F7F7F7F7F7F7Full;

// 0x80 in every byte of the result where word holds a zero byte, and only there.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) { return ~(((word & kLow7Bits) + kLow7Bits) | word | kLow7Bits); }

// 0x80 in every byte where word holds a byte below limit (limit at most 128).
constexpr std::uint64_t BytesBelow(std::uint64_t word, unsigned char limit) {
  return ~(((word & kLow7Bits) + kLowBytes * (0x80u - limit)) | word) & kHighBits;
}

// The index, in memory order, of the first marked byte of a word (any mark
// with a set bit in that byte).
inline std::size_t FirstMarkedByte(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// Marks per byte (0x80 or 0xFF) gathered into one bit per byte, bit i for
// the byte at index i; only on little-endian machines.
inline std::uint32_t GatherMarks(std::uint64_t marks) {
  return static_cast<std::uint32_t>(((marks & kHighBits) * 0x0002040810204081ull) >> 56);
}

inline std::uint64_t LoadWord(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

#if defined(__GNUC__)
using Block = unsigned char __attribute__((vector_size(16)));

// What comparing two blocks gives: per byte 0 or all ones.
using Lanes = decltype(std::declval<Block>() == std::declval<Block>());

inline Block LoadBlock(const unsigned char* p) {
  Block block;
  std::memcpy(&block, p, 16);
  return block;
}

// Bit i set when lane i of lanes is set, for i from 0 to 15. With SSE2 one
// instruction gathers the lanes' top bits; elsewhere (little-endian only)
// each half's marks are gathered by a multiplication.
inline std::uint32_t LaneBits(Lanes lanes) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(lanes)));
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, 16);
  if ((halves[0] | halves[1]) == 0) return 0;
  return GatherMarks(halves[0]) | (GatherMarks(halves[1]) << 8);
#endif
}
#endif

// The first position in [p, end) whose byte the test marks, or end. A test
// has Word (marks per byte of a 64-bit word), Byte, and with vector types
// Block (a lane mask of 0 or all ones per byte). The last bytes of a range
// are tested as one whole block or word that ends at end and overlaps bytes
// already tested: those hold no mark, so the first mark found is still the
// first in the range.
template <typename Test>
const unsigned char* FindFirst(const unsigned char* p, const unsigned char* end, const Test& test) {
#if defined(__GNUC__)
  if (end - p >= 16) {
    while (true) {
#if defined(__SSE2__)
      const std::uint32_t bits = LaneBits(test.Block(LoadBlock(p)));
      if (bits != 0) return p + std::countr_zero(bits);
#else
      const auto lanes = test.Block(LoadBlock(p));
      std::uint64_t halves[2];
      std::memcpy(halves, &lanes, 16);
      if ((halves[0] | halves[1]) != 0) {
        return halves[0] != 0 ? p + FirstMarkedByte(halves[0]) : p + 8 + FirstMarkedByte(halves[1]);
      }
#endif
      p += 16;
      if (p == end) return end;
      if (end - p < 16) p = end - 16;
    }
  }
#endif
  if (end - p >= 8) {
    while (true) {
      const std::uint64_t marks = test.Word(LoadWord(p));
      if (marks != 0) return p + FirstMarkedByte(marks);
      p += 8;
      if (p == end) return end;
      if (end - p < 8) p = end - 8;
    }
  }
  while (p != end && !test.Byte(*p)) ++p;
  return p;
}

// Bit i set when the test marks p[i], for i from 0 to 15.
template <typename Test>
std::uint32_t MarkMask16(const unsigned char* p, const Test& test) {
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__)
    return LaneBits(test.Block(LoadBlock(p)));
#else
    return GatherMarks(test.Word(LoadWord(p))) | (GatherMarks(test.Word(LoadWord(p + 8))) << 8);
#endif
  } else {
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
      if (test.Byte(p[i])) mask |= 1u << i;
    }
    return mask;
  }
}

struct Below {
  unsigned char limit;  // at most 128
#if defined(__GNUC__)
  auto Block(word_ops::Block block) const { return block < limit; }
#endif
  std::uint64_t Word(std::uint64_t word) const { return BytesBelow(word, limit); }
  bool Byte(unsigned char byte) const { return byte < limit; }
};

struct EitherOf {
  unsigned char first;
  unsigned char second;
#if defined(__GNUC__)
  auto Block(word_ops::Block block) const { return (block == first) | (block == second); }
#endif
  std::uint64_t Word(std::uint64_t word) const {
    return ZeroBytes(word ^ (kLowBytes * first)) | ZeroBytes(word ^ (kLowBytes * second));
  }
  bool Byte(unsigned char byte) const { return byte == first || byte == second; }
};

}  // namespace word_ops

// The first position in [p, end) holding a byte below limit (at most 128), or end.
inline const unsigned char* FindByteBelow(const unsigned char* p, const unsigned char* end, unsigned char limit) {
  return word_ops::FindFirst(p, end, word_ops::Below{limit});
}

// The first position in [p, end) holding first or second, or end.
inline const unsigned char* FindEitherByte(const unsigned char* p, const unsigned char* end, unsigned char first,
                                           unsigned char second) {
  return word_ops::FindFirst(p, end, word_ops::EitherOf{first, second});
}

// Finds the first of up to eight given bytes.
class ByteFinder {
 public:
  static constexpr std::size_t kMaxBytes = 8;

  // False (and nothing changed) for no bytes or more than kMaxBytes.
  bool Set(const unsigned char* bytes, std::size_t count) {
    if (count == 0 || count > kMaxBytes) return false;
    count_ = count;
    for (std::size_t i = 0; i < kMaxBytes; ++i) {
      const unsigned char byte = bytes[i < count ? i : 0];  // unused slots repeat the first byte
      repeated_[i] = word_ops::kLowBytes * byte;
#if defined(__GNUC__)
      blocks_[i] = word_ops::Block{} + byte;
#endif
    }
    wanted_.fill(false);
    for (std::size_t i = 0; i < count; ++i) wanted_[bytes[i]] = true;
    return true;
  }

  // Calls work with the test for the bytes (see word_ops::FindFirst), a
  // type made for their count so that the loops over them unroll.
  template <typename Work>
  auto WithTest(Work&& work) const {
    switch (count_) {
      case 1: return work(AnyOf<1>{*this});
      case 2: return work(AnyOf<2>{*this});
      case 3: return work(AnyOf<3>{*this});
      case 4: return work(AnyOf<4>{*this});
      default: return work(AnyOf<kMaxBytes>{*this});
    }
  }

  // The first position in [p, end) that holds one of the bytes, or end.
  const unsigned char* Find(const unsigned char* p, const unsigned char* end) const {
    return WithTest([&](const auto& test) { return word_ops::FindFirst(p, end, test); });
  }

  template <std::size_t Count>
  struct AnyOf {
    static constexpr bool kBlocks = true;
    const ByteFinder& finder;
#if defined(__GNUC__)
    auto Block(word_ops::Block block) const {
      auto lanes = block == finder.blocks_[0];
      for (std::size_t i = 1; i < Count; ++i) lanes |= block == finder.blocks_[i];
      return lanes;
    }
#endif
    std::uint64_t Word(std::uint64_t word) const {
      std::uint64_t marks = 0;
      for (std::size_t i = 0; i < Count; ++i) marks |= word_ops::ZeroBytes(word ^ finder.repeated_[i]);
      return marks;
    }
    bool Byte(unsigned char byte) const { return finder.wanted_[byte]; }
  };

 private:
  std::size_t count_ = 0;
#if defined(__GNUC__)
  word_ops::Block blocks_[kMaxBytes] = {};  // each wanted byte in all sixteen lanes
#endif
  std::array<std::uint64_t, kMaxBytes> repeated_{};
  std::array<bool, 256> wanted_{};
};

// Copies size bytes from source to target with a to z made A to Z, like
// UpperCase; every other byte, 128 to 255 included, is copied unchanged.
// Source and target may be the same.
inline void UpperCaseCopy(const char* source, std::size_t size, char* target) {
  using word_ops::kHighBits;
  using word_ops::kLowBytes;
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, source, 8);
    // Per byte, on its low seven bits (no carry can cross into the next byte):
    // the high bit of fromA is set when the byte is at least 'a', that of
    // pastZ when it is past 'z'. Bytes 128 to 255 are excluded by ~word.
    const std::uint64_t low = word & ~kHighBits;
    const std::uint64_t fromA = low + kLowBytes * (0x80 - 'a');
    const std::uint64_t pastZ = low + kLowBytes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~word & kHighBits;
    word ^= lower >> 2;  // 0x80 >> 2 is 0x20, the case bit
    std::memcpy(target, &word, 8);
    source += 8;
    target += 8;
    size -= 8;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const char c = source[i];
    target[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace tagloom
