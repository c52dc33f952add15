// tarn keygen: a release signing key pair in the current folder, and what to
// do with each half.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "release/KeyFiles.h"
#include "tarn/ReleaseCommands.h"

namespace tarn {

// Registers a subcommand whose callback writes the key pair, prints the instructions for using it
// and ends the process itself, with 1 when writing throws and 0 otherwise.
void AddKeygenCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "keygen", "Write a release signing key pair into the current folder (release-key.pem, release-key.pub.pem)");
  cmd->callback([] {
    // Declared outside the try block because the instructions printed after it still use the
    // public key text and the private key's path.
    TarnRelease::KeyFiles files;
    try {
      // current_path() can throw as well, so it is called inside the try and reported like a
      // failed write.
      files = TarnRelease::WriteKeyFiles(std::filesystem::current_path());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarn keygen: %s\n", e.what());
      std::exit(1);
    }
    std::printf(
        "wrote %s (the private key: keep it safe and secret, never publish it; without it no client of a build\n"
        "that carries its public key accepts a new release) and %s (the public key)\n"
        "clients check releases once tarn.json carries the public key:\n"
        "  \"releaseKey\": \"%s\"\n"
        "sign each release with it:\n"
        "  tarn pack PROJECT --out DIR --sign %s\n",
        TarnRelease::kPrivateKeyFileName, TarnRelease::kPublicKeyFileName, files.releaseKey.c_str(),
        files.privateKey.c_str());
    std::exit(0);
  });
}

}  // namespace tarn
