// ParseUtil: the payload cipher over OpenSSL's EVP interface and Base64 blocks,
// and the text-to-value helpers over std::from_chars / std::to_chars and
// RapidJSON. The cipher's key and IV come from a header that the build generates
// from TARN_PAYLOAD_KEY and TARN_PAYLOAD_IV (src/net/build.cmake); this is the
// only source file that sees it.
#include "net/ParseUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/Camera.h"
#include "engine/Screen.h"
#include "uitk/Root.h"

#include "net/PayloadSecret.h"

namespace TarnCore {

const std::array<std::uint8_t, 32> ParseUtil::m_aesKeyBytes = payload_secret::kKey;
const std::array<std::uint8_t, 16> ParseUtil::m_aesIVBytes = payload_secret::kIV;

namespace {

constexpr std::size_t kBlock = 16;

// OpenSSL's cipher and Base64 calls take int lengths. Work goes through them in
// pieces of this many bytes: a multiple of 3, so every piece but the last
// encodes to Base64 without padding, and of 16, so pieces stay whole blocks.
// Small enough that int never overflows, large enough that the per-call cost
// vanishes next to the work.
constexpr std::size_t kPieceBytes = 3u << 18;        // 768 KiB
constexpr std::size_t kPieceChars = kPieceBytes / 3 * 4;

std::string Clip(std::string_view text) {
  constexpr std::size_t kMax = 64;
  if (text.size() <= kMax) return std::string(text);
  return std::string(text.substr(0, kMax)) + "...";
}

// Takes the reason of the last OpenSSL failure on this thread and leaves the
// thread's error queue empty, so that a failure here never shows up later as
// the "cause" of an unrelated OpenSSL call (libcurl reads the same queue).
std::string TakeOpensslError() {
  unsigned long code = ERR_peek_last_error();
  std::string reason = "unknown OpenSSL error";
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    reason = buffer;
  }
  ERR_clear_error();
  return reason;
}

[[noreturn]] void ThrowOpenssl(const char* call, const char* step) {
  throw ParseUtilError(std::string(call) + ": " + step + " failed: " + TakeOpensslError());
}

// Since OpenSSL 3 the handle of EVP_aes_256_cbc() is looked up in the provider
// store again at every context initialisation, under a lock; fetching it once
// takes that cost out of every call (a visible share of a 1 KiB payload's time,
// see bench/parse_util.cpp). A fetched cipher is immutable and may be shared by
// threads. It lives as long as the process.
const EVP_CIPHER* PayloadCipher(const char* call) {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  if (cipher == nullptr) ThrowOpenssl(call, "fetching AES-256-CBC");
  return cipher;
}

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

CipherContext NewCipherContext(const char* call, bool encrypt, const std::uint8_t* key,
                               const std::uint8_t* iv) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) ThrowOpenssl(call, "creating the cipher context");
  // Padding is on by default: PKCS#7.
  if (EVP_CipherInit_ex2(context.get(), PayloadCipher(call), key, iv, encrypt ? 1 : 0, nullptr) != 1)
    ThrowOpenssl(call, "initialising the cipher");
  return context;
}

template <class Buffer>
unsigned char* BytesOf(Buffer& buffer) {
  return reinterpret_cast<unsigned char*>(buffer.data());
}

// Runs the whole input through the context in pieces and then the final block.
// Returns the number of bytes written to out, or -1 when the final block fails
// (wrong padding on decryption); out must have room for size + 16 bytes.
long long RunCipher(EVP_CIPHER_CTX* context, const char* call, const unsigned char* in,
                    std::size_t size, unsigned char* out) {
  std::size_t written = 0;
  for (std::size_t done = 0; done < size;) {
    int pieceIn = static_cast<int>(std::min(kPieceBytes, size - done));
    int pieceOut = 0;
    if (EVP_CipherUpdate(context, out + written, &pieceOut, in + done, pieceIn) != 1)
      ThrowOpenssl(call, "running the cipher");
    done += static_cast<std::size_t>(pieceIn);
    written += static_cast<std::size_t>(pieceOut);
  }
  int last = 0;
  if (EVP_CipherFinal_ex(context, out + written, &last) != 1) return -1;
  return static_cast<long long>(written + static_cast<std::size_t>(last));
}

// Base64 alphabet membership: 1 for "A-Z a-z 0-9 + /", 0 for everything else
// ("=" included: padding is checked apart, by position). Used to name the
// offending byte once a text is known to be bad.
constexpr std::array<std::uint8_t, 256> kBase64Alphabet = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
  for (int c = '0'; c <= '9'; ++c) table[c] = 1;
  table['+'] = 1;
  table['/'] = 1;
  return table;
}();

[[noreturn]] void ThrowInvalidBase64(const unsigned char* text, std::size_t size, std::size_t padding) {
  std::size_t at = 0;
  while (at < size - padding && kBase64Alphabet[text[at]]) ++at;
  if (at == size - padding) throw ParseUtilError("AESDecipher: input is not valid Base64");
  throw ParseUtilError("AESDecipher: input is not valid Base64 (byte " + std::to_string(text[at]) +
                       " at offset " + std::to_string(at) + ")");
}

// EVP_DecodeBlock is lenient where the wire form is not: it skips blanks before
// the text and blanks, line ends and "-" after it, reads "=" anywhere as a zero
// digit, and counts padding as decoded bytes; any other character outside the
// alphabet fails it. So strict decoding is EVP_DecodeBlock plus three checks:
// the length is a multiple of 4; "=" appears only as the last one or two
// characters (here, with memchr); and each piece decodes to exactly 3 bytes per
// 4 characters, which fails whenever EVP_DecodeBlock skipped something at the
// ends of a piece (in DecipherFromBase64). A scan of the alphabet one character
// at a time would be simpler, but costs about as much as the decoding itself.
// Padding bits left non-zero ("QR==") are accepted, as most decoders do; they
// carry no data. Returns the number of "=" characters.
std::size_t CheckBase64Padding(const unsigned char* text, std::size_t size) {
  if (size % 4 != 0)
    throw ParseUtilError("AESDecipher: input is not valid Base64 (length " + std::to_string(size) +
                         " is not a multiple of 4)");
  std::size_t padding = 0;
  if (text[size - 1] == '=') padding = text[size - 2] == '=' ? 2 : 1;
  if (std::memchr(text, '=', size - padding) != nullptr) ThrowInvalidBase64(text, size, padding);
  return padding;
}

template <class Buffer>
Buffer EncryptToBase64(const unsigned char* in, std::size_t size, const std::uint8_t* key,
                       const std::uint8_t* iv) {
  constexpr const char* kCall = "AESEncrypt";
  CipherContext context = NewCipherContext(kCall, true, key, iv);
  std::vector<unsigned char> cipherText(size + kBlock);
  long long cipherSize = RunCipher(context.get(), kCall, in, size, cipherText.data());
  if (cipherSize < 0) ThrowOpenssl(kCall, "finishing the last block");

  const auto total = static_cast<std::size_t>(cipherSize);
  // One byte more than the text: EVP_EncodeBlock ends what it writes with a NUL.
  Buffer text((total + 2) / 3 * 4 + 1, 0);
  std::size_t written = 0;
  for (std::size_t done = 0; done < total;) {
    std::size_t piece = std::min(kPieceBytes, total - done);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(BytesOf(text) + written, cipherText.data() + done, static_cast<int>(piece)));
    done += piece;
  }
  text.resize(written);
  return text;
}

template <class Buffer>
Buffer DecipherFromBase64(const unsigned char* text, std::size_t size, const std::uint8_t* key,
                          const std::uint8_t* iv) {
  constexpr const char* kCall = "AESDecipher";
  const std::size_t padding = CheckBase64Padding(text, size);
  const std::size_t cipherSize = size / 4 * 3 - padding;

  // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included,
  // so the buffer holds those and the padding bytes are dropped by cipherSize.
  std::vector<unsigned char> cipherText(size / 4 * 3);
  for (std::size_t done = 0, at = 0; done < size;) {
    std::size_t piece = std::min(kPieceChars, size - done);
    int decoded = EVP_DecodeBlock(cipherText.data() + at, text + done, static_cast<int>(piece));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != piece / 4 * 3)
      ThrowInvalidBase64(text, size, padding);
    done += piece;
    at += piece / 4 * 3;
  }
  // Checked once the text is known to be Base64, so that a damaged text is
  // reported as such rather than by the length it happens to decode to.
  if (cipherSize % kBlock != 0)
    throw ParseUtilError("AESDecipher: ciphertext is " + std::to_string(cipherSize) +
                         " bytes, not a whole number of 16-byte blocks");

  CipherContext context = NewCipherContext(kCall, false, key, iv);
  Buffer plain(cipherSize + kBlock, 0);
  // On any failure all but the last block may already be in plain: wipe it,
  // so that no plaintext of a refused payload outlives the call, not even in
  // freed memory.
  long long plainSize = -1;
  try {
    plainSize = RunCipher(context.get(), kCall, cipherText.data(), cipherSize, BytesOf(plain));
  } catch (...) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw;
  }
  if (plainSize < 0) {
    OPENSSL_cleanse(plain.data(), plain.size());
    ERR_clear_error();
    throw ParseUtilError(
        "AESDecipher: ciphertext does not end in valid PKCS#7 padding "
        "(a different key or IV, or damaged data)");
  }
  plain.resize(static_cast<std::size_t>(plainSize));
  return plain;
}

// The shared number rule for floats; non-finite results ("inf", "nan") are
// refused, as no colour, position or JSON number of ours can hold one.
std::optional<float> ParseFloat(std::string_view text) {
  std::string_view body = detail::NumberBody(text);
  if (body.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Splits str at every sep, keeping empty pieces, and parses the first N.
template <std::size_t N>
std::array<float, N> ParseFloatPieces(std::string_view str, char sep, const char* call) {
  std::array<float, N> values{};
  std::string_view rest = str;
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t end = rest.find(sep);
    std::string_view piece = rest.substr(0, end);
    std::optional<float> value = ParseFloat(piece);
    if (!value)
      throw ParseUtilError(std::string(call) + ": piece " + std::to_string(i + 1) + " of \"" + Clip(str) +
                           "\" (\"" + Clip(piece) + "\") is not a number");
    values[i] = *value;
    if (i + 1 < N) {
      if (end == std::string_view::npos)
        throw ParseUtilError(std::string(call) + ": \"" + Clip(str) + "\" has " + std::to_string(i + 1) +
                             " piece(s) separated by '" + sep + "', " + std::to_string(N) + " needed");
      rest.remove_prefix(end + 1);
    }
  }
  return values;
}

}  // namespace

ParseUtil::Bytes ParseUtil::AESEncrypt(const Bytes& contentBytes) {
  if (contentBytes.empty()) return contentBytes;
  return EncryptToBase64<Bytes>(contentBytes.data(), contentBytes.size(), m_aesKeyBytes.data(),
                                m_aesIVBytes.data());
}

std::string ParseUtil::AESEncrypt(std::string_view contentText) {
  if (contentText.empty()) return std::string(contentText);
  return EncryptToBase64<std::string>(reinterpret_cast<const unsigned char*>(contentText.data()),
                                      contentText.size(), m_aesKeyBytes.data(), m_aesIVBytes.data());
}

ParseUtil::Bytes ParseUtil::AESDecipher(const Bytes& datas) {
  if (datas.empty()) return datas;
  return DecipherFromBase64<Bytes>(datas.data(), datas.size(), m_aesKeyBytes.data(), m_aesIVBytes.data());
}

std::string ParseUtil::AESDecipher(std::string_view datas) {
  if (datas.empty()) return std::string(datas);
  return DecipherFromBase64<std::string>(reinterpret_cast<const unsigned char*>(datas.data()),
                                         datas.size(), m_aesKeyBytes.data(), m_aesIVBytes.data());
}

engine::Color ParseUtil::StringToColor(std::string_view str, char sep) {
  auto v = ParseFloatPieces<4>(str, sep, "StringToColor");
  return {v[0], v[1], v[2], v[3]};
}

engine::Vector3 ParseUtil::StringToVector3(std::string_view str, char sep) {
  auto v = ParseFloatPieces<3>(str, sep, "StringToVector3");
  return {v[0], v[1], v[2]};
}

engine::Vector2 ParseUtil::StringToVector2(std::string_view str, char sep) {
  auto v = ParseFloatPieces<2>(str, sep, "StringToVector2");
  return {v[0], v[1]};
}

namespace {

// Every double has a finite decimal expansion, and std::to_chars with a
// precision rounds that exact expansion, exact ties to the even digit (it is
// specified as printf's %.nf in the "C" locale; libstdc++ rounds the exact
// value, as glibc's printf does, and the tie rows of the tests hold it to
// that). So the decision "above, below or on the tie" is made on the true
// value: 0.25 and 2.5 are true ties and go to even, while 0.35f is
// 0.3499999940... and goes down. The usual "multiply by 10^n, round, divide"
// decides on a product that has itself been rounded, and gets such values
// wrong in float arithmetic and, for larger n, in double too. The digits are
// then read back straight into a float, the float nearest to the rounded
// decimal, without a detour through double that could round twice.
//
// Past 45 digits rounding cannot move a float: the change is under
// 0.5e-45, less than half the smallest float step (about 0.7e-45), so the
// component is returned as it is and the text never needs more than
// 1 + 39 + 1 + 45 characters.
constexpr std::int32_t kDigitsThatMatter = 45;

float RoundToDigits(float value, std::int32_t n) {
  if (!std::isfinite(value) || n > kDigitsThatMatter) return value;
  char text[128];
  auto printed = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                               std::chars_format::fixed, n);
  float rounded = value;
  auto read = std::from_chars(text, printed.ptr, rounded);
  if (printed.ec != std::errc{} || read.ec != std::errc{} || read.ptr != printed.ptr)
    throw ParseUtilError("FormatFloat: internal rounding failed");  // unreachable: finite, short
  return rounded;
}

}  // namespace

engine::Vector3 ParseUtil::FormatFloat(engine::Vector3 val, std::int32_t n) {
  if (n < 0) throw ParseUtilError("FormatFloat: n is " + std::to_string(n) + "; digits must not be negative");
  return {RoundToDigits(val.x, n), RoundToDigits(val.y, n), RoundToDigits(val.z, n)};
}

const rapidjson::Value* ParseUtil::FindJsonMember(const rapidjson::Value& data, std::string_view key) {
  if (!data.IsObject())
    throw ParseUtilError("GetJsonValue: looking up \"" + Clip(key) + "\" in a JSON value that is not an object");
  rapidjson::Value name(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
  auto member = data.FindMember(name);
  if (member == data.MemberEnd() || member->value.IsNull()) return nullptr;
  return &member->value;
}

std::string ParseUtil::JsonTextForm(const rapidjson::Value& node) {
  if (node.IsString()) return std::string(node.GetString(), node.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  node.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

[[noreturn]] void ThrowJsonNotA(std::string_view key, const std::string& text, const char* type) {
  throw ParseUtilError("GetJsonValue: value of \"" + Clip(key) + "\" (\"" + Clip(text) + "\") is not " + type);
}

}  // namespace

bool ParseUtil::JsonToBool(const rapidjson::Value& node, std::string_view key) {
  std::string text = JsonTextForm(node);
  std::string_view word = detail::TrimBlanks(text);
  // Any letter case: servers written in other languages send "True".
  auto is = [word](std::string_view lower) {
    return std::equal(word.begin(), word.end(), lower.begin(), lower.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
  };
  if (is("true")) return true;
  if (is("false")) return false;
  ThrowJsonNotA(key, text, "a bool");
}

std::int32_t ParseUtil::JsonToInt32(const rapidjson::Value& node, std::string_view key) {
  std::string text = JsonTextForm(node);
  if (auto value = detail::ParseInteger<std::int32_t>(text)) return *value;
  ThrowJsonNotA(key, text, "an int32");
}

std::int64_t ParseUtil::JsonToInt64(const rapidjson::Value& node, std::string_view key) {
  std::string text = JsonTextForm(node);
  if (auto value = detail::ParseInteger<std::int64_t>(text)) return *value;
  ThrowJsonNotA(key, text, "an int64");
}

float ParseUtil::JsonToFloat(const rapidjson::Value& node, std::string_view key) {
  std::string text = JsonTextForm(node);
  if (auto value = ParseFloat(text)) return *value;
  ThrowJsonNotA(key, text, "a float");
}

engine::Vector2 ParseUtil::World2ViewPoint(const engine::Camera* camera, engine::Vector3 worldPoint) {
  if (!camera) throw ParseUtilError("World2ViewPoint: a camera is required");
  engine::Vector3 screen = camera->WorldToScreenPoint(worldPoint);
  return {screen.x, screen.y};
}

engine::Vector2 ParseUtil::World2UiObjPoint(const engine::Camera* camera, engine::Vector3 worldPoint,
                                            const uitk::UiObject* target) {
  if (!camera) throw ParseUtilError("World2UiObjPoint: a camera is required");
  engine::Vector3 screen = camera->WorldToScreenPoint(worldPoint);
  // The engine counts screen rows from the bottom, the toolkit from the top.
  engine::Vector2 global{screen.x, static_cast<float>(engine::Screen::Height()) - screen.y};
  if (!target) target = &uitk::Root::Instance();
  return target->GlobalToLocal(global);
}

void ParseUtil::ThrowNoEnumMember(std::string_view val, std::string_view typeName) {
  throw ParseUtilError("StringToEnum: \"" + Clip(val) + "\" names no member of " + std::string(typeName));
}

}  // namespace TarnCore
