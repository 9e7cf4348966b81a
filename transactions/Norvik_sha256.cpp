// SHA-256. The names of the working variables and functions are those of FIPS 180-4.

#include <bit>

#include "norvik/sha256.h"
#include "support/cursor.h"
#include "support/payload.h"

using namespace nvk;

namespace {

using State = std::array<uint32_t, 8>;
using Schedule = std::array<uint32_t, 64>;

constexpr size_t kBlockSize = sizeof(Sha256Context::data);
constexpr size_t kBitCountSize = 8;
constexpr uint8_t kPaddingStart = 0x80;

constexpr State kInitialState = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr Schedule kRoundConstants = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
uint32_t bigSigma0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
uint32_t bigSigma1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
uint32_t sigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
uint32_t sigma1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

Schedule scheduleOf(Bytes block) {
  Schedule w;
  Cursor words{block};
  for (size_t t = 0; t < w.size(); ++t) {
    w[t] =
        words.atEnd() ? sigma1(w[t - 2]) + w[t - 7] + sigma0(w[t - 15]) + w[t - 16] : words.be32();
  }
  return w;
}

uint64_t bitCount(const Sha256Context& context) {
  return uint64_t{context.bitLenHigh} << 32 | context.bitLenLow;
}

void addBytesToCount(Sha256Context& context, size_t count) {
  const uint64_t bits = bitCount(context) + count * 8;
  context.bitLenLow = static_cast<uint32_t>(bits);
  context.bitLenHigh = static_cast<uint32_t>(bits >> 32);
}

bool isUsable(const Sha256Context* context) {
  return context != nullptr && context->dataLen < kBlockSize;
}

void absorb(Sha256Context& context, Bytes data) {
  for (const uint8_t byte : data) {
    context.data[context.dataLen++] = byte;
    if (context.dataLen == kBlockSize) {
      sha256_transform(&context, context.data);
      addBytesToCount(context, kBlockSize);
      context.dataLen = 0;
    }
  }
}

}  // namespace

void sha256_init(Sha256Context* context) {
  if (context == nullptr) return;
  *context = {};
  std::ranges::copy(kInitialState, context->state);
}

void sha256_update(Sha256Context* context, const uint8_t* data, uint32_t length) {
  if (isUsable(context) && data != nullptr) absorb(*context, {data, length});
}

void sha256_final(Sha256Context* context, uint8_t* digest) {
  if (!isUsable(context) || digest == nullptr) return;
  addBytesToCount(*context, context->dataLen);

  Payload tail{slice(context->data, 0, context->dataLen)};
  tail.u8(kPaddingStart);
  tail.zeros((2 * kBlockSize - kBitCountSize - tail.size()) % kBlockSize);
  tail.be32(context->bitLenHigh).be32(context->bitLenLow);
  for (size_t at = 0; at < tail.size(); at += kBlockSize) {
    sha256_transform(context, tail.data() + at);
  }

  Payload result;
  for (const uint32_t word : context->state) result.be32(word);
  std::ranges::copy(result, digest);
}

void sha256_transform(Sha256Context* context, const uint8_t* block) {
  if (context == nullptr || block == nullptr) return;
  const Schedule w = scheduleOf({block, kBlockSize});

  State working = std::to_array(context->state);
  for (size_t t = 0; t < w.size(); ++t) {
    const auto [a, b, c, d, e, f, g, h] = working;
    const uint32_t t1 = h + bigSigma1(e) + ch(e, f, g) + kRoundConstants[t] + w[t];
    const uint32_t t2 = bigSigma0(a) + maj(a, b, c);
    working = {t1 + t2, a, b, c, d + t1, e, f, g};
  }
  for (size_t i = 0; i < working.size(); ++i) context->state[i] += working[i];
}

void getHashSha256(const char* text, uint8_t* digest) {
  if (text == nullptr) return;
  Sha256Context context;
  sha256_init(&context);
  absorb(context, asBytes(text));
  sha256_final(&context, digest);
}
