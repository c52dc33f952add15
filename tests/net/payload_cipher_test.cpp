// Tests of ParseUtil's payload cipher: the wire form (whole-block PKCS#7
// padding, standard Base64, the fixed IV), agreement in both directions with
// the openssl command line, a peer nobody here wrote, strict refusal of
// damaged payloads, and concurrent use from many threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/ParseUtil.h"
#include "net/PayloadSecret.h"

namespace {

using TarnCore::ParseUtil;
using TarnCore::ParseUtilError;
using ::testing::HasSubstr;
using ::testing::Not;

template <class Bytes>
std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string KeyText() {
  const auto& key = TarnCore::payload_secret::kKey;
  return std::string(key.begin(), key.end());
}

// Deterministic bytes of every value, so that payload tests are repeatable.
std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A file in the temporary directory that lives as long as the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-net-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    for (std::size_t done = 0; done < content.size();) {
      ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n <= 0) {
        close(fd);
        throw std::runtime_error("writing the temporary file failed");
      }
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs "openssl <args> -in <file holding input>" and returns what it writes to
// standard output. Fails the test when openssl does not exit with 0. The key
// and IV go to openssl on its command line (that is how it takes raw ones);
// nothing of them is printed, not even in a failure message.
std::string RunOpenssl(const std::string& args, const std::string& input) {
  TempFile in(input);
  std::string command = "openssl " + args + " -in '" + in.Path() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed";
    return {};
  }
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "openssl " << args.substr(0, args.find(" -K")) << " failed, status " << status;
  return output;
}

std::string OpensslCipher(const std::string& extra) {
  return "enc -aes-256-cbc -K " + Hex(TarnCore::payload_secret::kKey) + " -iv " +
         Hex(TarnCore::payload_secret::kIV) + " " + extra;
}

std::string OpensslEncrypt(const std::string& plain) { return RunOpenssl(OpensslCipher("-base64 -A"), plain); }
std::string OpensslDecrypt(const std::string& text) { return RunOpenssl(OpensslCipher("-d -base64 -A"), text); }

ParseUtil::Bytes ToBytes(std::string_view text) { return ParseUtil::Bytes(text.begin(), text.end()); }
std::string ToText(const ParseUtil::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Plaintexts for the peer tests: one byte, one block short, one block exact,
// one over, every byte value, text with a NUL inside, and sizes that cross the
// pieces in which ParseUtil feeds OpenSSL (768 KiB of plaintext, 1 MiB of Base64).
struct PlainCase {
  const char* name;
  std::string plain;
};

std::vector<PlainCase> PlainCases() {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  return {
      {"one byte", "x"},
      {"15 bytes", "fifteen bytes.."},
      {"16 bytes", "sixteen bytes..."},
      {"17 bytes", "seventeen bytes.."},
      {"every byte value", everyByte},
      {"JSON with a NUL", std::string("{\"a\":\"b\0c\"}", 12)},
      {"UTF-8 text", "\xe4\xbd\xa0\xe5\xa5\xbd, caf\xc3\xa9"},
      {"just under one piece", PatternBytes((3u << 18) - 1, 1)},
      {"several pieces", PatternBytes((3u << 18) * 2 + 5, 2)},
  };
}

TEST(PayloadCipher, EmptyInputComesBackEmptyWithoutBase64) {
  EXPECT_TRUE(ParseUtil::AESEncrypt(ParseUtil::Bytes{}).empty());
  EXPECT_TRUE(ParseUtil::AESDecipher(ParseUtil::Bytes{}).empty());
  EXPECT_EQ(ParseUtil::AESEncrypt(std::string_view{}), "");
  EXPECT_EQ(ParseUtil::AESDecipher(std::string_view{}), "");
}

TEST(PayloadCipher, OpensslDecryptsWhatParseUtilEncrypts) {
  for (const auto& c : PlainCases()) {
    SCOPED_TRACE(c.name);
    ParseUtil::Bytes payload = ParseUtil::AESEncrypt(ToBytes(c.plain));
    EXPECT_EQ(OpensslDecrypt(ToText(payload)), c.plain);
    // The text overload is the same cipher.
    EXPECT_EQ(ParseUtil::AESEncrypt(std::string_view(c.plain)), ToText(payload));
  }
}

TEST(PayloadCipher, ParseUtilDeciphersWhatOpensslEncrypts) {
  for (const auto& c : PlainCases()) {
    SCOPED_TRACE(c.name);
    std::string payload = OpensslEncrypt(c.plain);
    EXPECT_EQ(ToText(ParseUtil::AESDecipher(ToBytes(payload))), c.plain);
    EXPECT_EQ(ParseUtil::AESDecipher(std::string_view(payload)), c.plain);
    // With the IV fixed, both sides write the very same text: same Base64
    // alphabet and padding, no line breaks.
    EXPECT_EQ(ParseUtil::AESEncrypt(std::string_view(c.plain)), payload);
  }
}

TEST(PayloadCipher, CiphertextIsPlaintextPaddedToTheNextWholeBlock) {
  struct Case {
    std::size_t plainSize;
    std::size_t cipherSize;
  };
  const Case cases[] = {{1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {100, 112}};
  for (const auto& c : cases) {
    SCOPED_TRACE("plaintext of " + std::to_string(c.plainSize) + " bytes");
    std::string payload = ParseUtil::AESEncrypt(std::string_view(PatternBytes(c.plainSize, 7)));
    // Read back by a peer: openssl's Base64 decoder, and its cipher with padding off.
    EXPECT_EQ(RunOpenssl("base64 -d -A", payload).size(), c.cipherSize);
    std::string padded = RunOpenssl(OpensslCipher("-d -nopad -base64 -A"), payload);
    ASSERT_EQ(padded.size(), c.cipherSize);
    const char pad = static_cast<char>(c.cipherSize - c.plainSize);
    EXPECT_EQ(padded.substr(c.plainSize), std::string(c.cipherSize - c.plainSize, pad));
  }
  // One block of input: two blocks out, 32 bytes, Base64 of 44 characters with one "=".
  std::string payload = ParseUtil::AESEncrypt(std::string_view("0123456789abcdef"));
  EXPECT_EQ(payload.size(), 44u);
  EXPECT_EQ(payload.back(), '=');
  EXPECT_NE(payload[42], '=');
}

TEST(PayloadCipher, SamePlaintextGivesSamePayload) {
  const std::string plain = "{\"uid\":1001,\"token\":\"abc\"}";
  EXPECT_EQ(ParseUtil::AESEncrypt(std::string_view(plain)), ParseUtil::AESEncrypt(std::string_view(plain)));
  EXPECT_NE(ParseUtil::AESEncrypt(std::string_view(plain)),
            ParseUtil::AESEncrypt(std::string_view("{\"uid\":1002,\"token\":\"abc\"}")));
}

// A ciphertext that decrypts, with padding off, to the given blocks: the way
// to make a payload whose padding is wrong whatever the key.
std::string PayloadOfRawBlocks(const std::string& blocks) {
  return RunOpenssl(OpensslCipher("-nopad -base64 -A"), blocks);
}

TEST(PayloadCipher, DamagedPayloadsAreRefused) {
  const std::string secretText = "SECRETPLAINTEXT:";  // one block ahead of the bad one
  const std::string good = ParseUtil::AESEncrypt(std::string_view("sixteen bytes..."));
  struct Case {
    const char* name;
    std::string payload;
    const char* reason;
  };
  const Case cases[] = {
      {"length not a multiple of 4", good.substr(0, good.size() - 1), "multiple of 4"},
      {"trailing line break", good.substr(0, good.size() - 4) + "QQ=\n", "not valid Base64"},
      {"line break inside", "QUJD\nQU=", "not valid Base64"},
      // Blanks, line ends and "-" that a lenient decoder would skip at the ends.
      {"leading blanks", "    QUJDRUZHSElKS0xNTk9Q", "not valid Base64"},
      {"trailing line ends", "QUJDRUZHSElKS0xNTk9Q\r\n\r\n", "not valid Base64"},
      {"trailing dashes", "QUJDRUZHSElKS0xNTk9Q----", "not valid Base64"},
      {"space inside", "QUJD QUJ", "not valid Base64"},
      {"character outside the alphabet", "QUJ!", "not valid Base64"},
      {"URL-safe alphabet", "QU-_", "not valid Base64"},
      {"padding inside", "QQ==QUJD", "not valid Base64"},
      {"three padding characters", "Q===", "not valid Base64"},
      {"padding only", "====", "not valid Base64"},
      {"non-ASCII bytes", "QUJD\xc3\xa9QQ", "not valid Base64"},
      {"15 bytes of ciphertext", "AAAAAAAAAAAAAAAAAAAA", "16-byte blocks"},
      {"17 bytes of ciphertext", "AAAAAAAAAAAAAAAAAAAAAAA=", "16-byte blocks"},
      {"pad byte 0", PayloadOfRawBlocks(secretText + std::string(15, 'a') + '\0'), "PKCS#7"},
      {"pad byte 17", PayloadOfRawBlocks(secretText + std::string(15, 'a') + '\x11'), "PKCS#7"},
      {"pad bytes that disagree", PayloadOfRawBlocks(secretText + std::string(13, 'a') + "\x03\x02\x03"), "PKCS#7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool asBytes : {true, false}) {
      try {
        if (asBytes) {
          ParseUtil::AESDecipher(ToBytes(c.payload));
        } else {
          ParseUtil::AESDecipher(std::string_view(c.payload));
        }
        ADD_FAILURE() << "deciphered";
      } catch (const ParseUtilError& e) {
        EXPECT_THAT(e.what(), HasSubstr("AESDecipher"));
        EXPECT_THAT(e.what(), HasSubstr(c.reason));
        EXPECT_THAT(e.what(), Not(HasSubstr("SECRET")));
        EXPECT_THAT(e.what(), Not(HasSubstr(KeyText())));
      }
    }
  }
}

TEST(PayloadCipher, ConcurrentCallsAgreeWithSerialOnes) {
  std::vector<std::string> plains;
  std::vector<std::string> payloads;
  for (std::size_t size : {1u, 16u, 100u, 4096u, 70000u}) {
    plains.push_back(PatternBytes(size, static_cast<std::uint32_t>(size)));
    payloads.push_back(ParseUtil::AESEncrypt(std::string_view(plains.back())));
  }
  constexpr int kThreads = 8;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        std::size_t i = static_cast<std::size_t>(round + t) % plains.size();
        if (ParseUtil::AESEncrypt(std::string_view(plains[i])) != payloads[i]) ++mismatches[t];
        if (ParseUtil::AESDecipher(std::string_view(payloads[i])) != plains[i]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
