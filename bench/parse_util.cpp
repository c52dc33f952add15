// Throughput of ParseUtil's payload cipher against the plain OpenSSL loop that
// does the same work: a fresh AES-256-CBC context per call, the whole payload in
// one go, and the Base64 step (EVP_EncodeBlock / EVP_DecodeBlock). The loop is
// written as OpenSSL's manual shows it (EVP_aes_256_cbc(), no checks beyond
// return codes), so the ratio ParseUtil / raw shows what ParseUtil's own work
// costs (strict Base64 checking, piecewise calls, error handling) net of what
// it saves (it fetches the cipher once instead of at every call, which shows
// at 1 KiB). Bytes are plaintext bytes in both directions, so the rows compare
// directly. The target is a ratio of at least 0.9 at both sizes.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/ParseUtil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Any key does for the raw loop: AES's speed does not depend on it.
const unsigned char kRawKey[32] = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2,
                                   8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1};
const unsigned char kRawIV[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

Bytes Plaintext(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

Bytes RawEncrypt(const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes cipher(plain.size() + 16);
  int n = 0, last = 0;
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kRawKey, kRawIV) != 1 ||
      EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx, cipher.data() + n, &last) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("raw encrypt failed");
  }
  EVP_CIPHER_CTX_free(ctx);
  const int cipherSize = n + last;
  Bytes text((static_cast<std::size_t>(cipherSize) + 2) / 3 * 4 + 1);
  text.resize(static_cast<std::size_t>(EVP_EncodeBlock(text.data(), cipher.data(), cipherSize)));
  return text;
}

Bytes RawDecipher(const Bytes& text) {
  Bytes cipher(text.size() / 4 * 3);
  int decoded = EVP_DecodeBlock(cipher.data(), text.data(), static_cast<int>(text.size()));
  if (decoded < 0) throw std::runtime_error("raw Base64 decode failed");
  std::size_t padding = text.size() >= 2 ? (text.back() == '=') + (text[text.size() - 2] == '=') : 0;
  const int cipherSize = decoded - static_cast<int>(padding);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes plain(static_cast<std::size_t>(cipherSize) + 16);
  int n = 0, last = 0;
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kRawKey, kRawIV) != 1 ||
      EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), cipherSize) != 1 ||
      EVP_DecryptFinal_ex(ctx, plain.data() + n, &last) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    throw std::runtime_error("raw decrypt failed");
  }
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(static_cast<std::size_t>(n + last));
  return plain;
}

void BM_AESEncrypt(benchmark::State& state) {
  const Bytes plain = Plaintext(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TarnCore::ParseUtil::AESEncrypt(plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawEvpEncrypt(benchmark::State& state) {
  const Bytes plain = Plaintext(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RawEncrypt(plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AESDecipher(benchmark::State& state) {
  const Bytes plain = Plaintext(static_cast<std::size_t>(state.range(0)));
  const Bytes text = TarnCore::ParseUtil::AESEncrypt(plain);
  if (TarnCore::ParseUtil::AESDecipher(text) != plain) state.SkipWithError("round trip failed");
  for (auto _ : state) benchmark::DoNotOptimize(TarnCore::ParseUtil::AESDecipher(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawEvpDecipher(benchmark::State& state) {
  const Bytes plain = Plaintext(static_cast<std::size_t>(state.range(0)));
  const Bytes text = RawEncrypt(plain);
  if (RawDecipher(text) != plain) state.SkipWithError("round trip failed");
  for (auto _ : state) benchmark::DoNotOptimize(RawDecipher(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AESEncrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawEvpEncrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_AESDecipher)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawEvpDecipher)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_AESEncrypt/1024", "BM_RawEvpEncrypt/1024", 0.9);
TARN_BENCH_AT_LEAST("BM_AESEncrypt/1048576", "BM_RawEvpEncrypt/1048576", 0.9);
TARN_BENCH_AT_LEAST("BM_AESDecipher/1024", "BM_RawEvpDecipher/1024", 0.9);
TARN_BENCH_AT_LEAST("BM_AESDecipher/1048576", "BM_RawEvpDecipher/1048576", 0.9);

BENCHMARK_MAIN();
