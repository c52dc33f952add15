// The loader extension and its two texture pools against real sources: bundle
// sprites ("tex://") from .abx files, and web pictures ("https://") from a
// loopback TLS server whose certificate a test authority signed, trusted
// through the HTTP layer's trust store setting. The engine is stepped in
// frames of no length, so only the wall clock bounds the waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "ResourceTestSupport.h"
#include "ServeOnLoopback.h"
#include "TestCertificates.h"
#include "core/InstanceManager.h"
#include "engine/Memory.h"
#include "net/CurlTransfer.h"
#include "net/HTTPRequest.h"
#include "resources/ResourceLoad.h"
#include "ui/ExLoader.h"
#include "ui/ExUIPackage.h"
#include "ui/HttpTextureManager.h"
#include "ui/UiTextureManager.h"
#include "uitk/Package.h"

namespace {

using namespace std::chrono_literals;
using TarnCore::HttpTextureManager;
using TarnCore::ResourceLoad;
using TarnCore::UiTextureManager;

const std::string kRoot = "assets/runresource/assetbundle/";
// The bundle entry is icons/star.png, but the URL leaves the extension out, so the lookup has to
// match without it.
const std::string kStar = "tex://" + kRoot + "icons/star";

class TextureTest : public tarn_test::BundleTest {
 protected:
  // InitUiToolkit comes before any NewLoader call, which expects the factory to hand out ExLoader
  // objects. The bundle holds one 4 x 3 sprite, the size the first test reads back.
  TextureTest() {
    InstanceManager::Loom();
    TarnCore::ExUIPackage::InitUiToolkit();
    WriteBundles({{"res/icons.abx", {{kRoot + "icons/star.png", tarn_test::PngImage(4, 3)}}}});
  }
  ~TextureTest() override {
    // Tests that never call Serve have no server or thread to end. The flag goes up before the
    // stop, because a /slow or /endless handler still looping on it would keep its server thread
    // busy for seconds. The join must follow, since destroying a joinable std::thread terminates
    // the process.
    if (tls_) {
      releaseSlow_ = true;
      tls_->stop();
      serving_.join();
    }
    // Both settings are made through static calls and would outlive this fixture, so they are put
    // back for the next test.
    TarnCore::CurlTransfer::SetTrustStore("");
    HttpTextureManager::SetLimits({});
  }

  uitk::UiPtr<uitk::Loader> NewLoader(const std::string& url) {
    auto loader = uitk::ObjectFactory::NewLoader();
    EXPECT_NE(dynamic_cast<TarnCore::ExLoader*>(loader.get()), nullptr);
    loader->SetUrl(url);
    return loader;
  }

  // The picture server: /pic/WxH.png, /missing (404), /html (not an image)
  // and /slow (a picture once the test lets it go).
  std::string Serve() {
    // Without certificates the result is an empty string, which callers assert on before they
    // build a URL from it.
    if (!certs_.ok) return "";
    tls_ = std::make_unique<httplib::SSLServer>(certs_.serverCert.c_str(), certs_.serverKey.c_str());
    // One request per connection, so no server thread sits waiting on an idle connection when the
    // server is stopped.
    tls_->set_keep_alive_max_count(1);
    // The two captured numbers become the picture's size: /pic/5x3.png answers with a PNG 5 wide
    // and 3 high.
    tls_->Get(R"(/pic/(\d+)x(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      Hit(req.path);
      res.set_content(tarn_test::PngImage(std::stoi(req.matches[1]), std::stoi(req.matches[2])), "image/png");
    });
    tls_->Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
      Hit(req.path);
      res.status = 404;
    });
    tls_->Get("/html", [this](const httplib::Request& req, httplib::Response& res) {
      Hit(req.path);
      // The status stays a success, so only the body can make this load fail.
      res.set_content("<html>moved</html>", "text/html");
    });
    tls_->Get("/endless", [this](const httplib::Request& req, httplib::Response& res) {
      Hit(req.path);
      // A chunked answer announces no length, so the client can't refuse it up front and has to
      // notice the size as bytes arrive. Unstopped, it would send 10000 chunks of 16 KiB, about
      // 156 MiB, over at least 20 seconds.
      res.set_chunked_content_provider("image/png", [this](size_t, httplib::DataSink& sink) {
        const std::string chunk(16 * 1024, 'x');
        for (int i = 0; i < 10000 && !releaseSlow_; ++i) {
          if (!sink.write(chunk.data(), chunk.size())) return false;  // the client went away
          endlessSent_++;
          std::this_thread::sleep_for(2ms);
        }
        sink.done();
        return true;
      });
    });
    // The hit is counted before the wait, so a test can tell that the request is in flight while
    // its answer is held back. The loop gives up after 10000 sleeps of 1 ms, ten seconds or a
    // little more.
    tls_->Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Hit(req.path);
      for (int i = 0; i < 10000 && !releaseSlow_; ++i) std::this_thread::sleep_for(1ms);
      res.set_content(tarn_test::PngImage(9, 9), "image/png");
    });
    const int port = tarn_test::ServeOnLoopback(*tls_, serving_);
    // The test authority has to be trusted before a loader makes its first request, or the TLS
    // handshake would be refused.
    TarnCore::CurlTransfer::SetTrustStore(certs_.caFile);
    return "https://127.0.0.1:" + std::to_string(port);
  }
  // Called on the server's threads while the test thread reads through Hits, hence the lock in
  // both.
  void Hit(const std::string& path) {
    std::lock_guard lock(hitsLock_);
    hits_[path]++;
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(hitsLock_);
    // A path never requested reads as 0, because operator[] inserts a zero entry.
    return hits_[path];
  }
  // Checks the condition before the first frame, so no frame runs if it already holds. It is
  // checked once more after the deadline, so a change made by the last frame still counts.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      Frame(0);
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  // True means the load has ended, not that it succeeded; callers check which of the two happened.
  // False means ten seconds passed without an answer.
  bool Settled(const uitk::Loader& loader) {
    return PumpUntil([&] { return loader.texture() || loader.loadFailed(); });
  }

  tarn_test::TestCertificates certs_;
  std::unique_ptr<httplib::SSLServer> tls_;
  std::thread serving_;
  // Ends the waits of both /slow and /endless.
  std::atomic<bool> releaseSlow_{false};
  // Counts chunks accepted by the sink, not bytes.
  std::atomic<int> endlessSent_{0};
  std::mutex hitsLock_;
  std::map<std::string, int> hits_;
};

TEST_F(TextureTest, LoadersOfOneSpriteShareOneTextureUntilTheSweepFindsItUnused) {
  auto a = NewLoader(kStar);
  auto b = NewLoader(kStar);
  ASSERT_NE(a->texture(), nullptr);
  EXPECT_EQ(a->texture(), b->texture());
  uitk::Texture* texture = a->texture();
  EXPECT_EQ(texture->refCount, 2);
  EXPECT_EQ(std::pair(texture->width(), texture->height()), std::pair(4, 3));
  EXPECT_TRUE(texture->keepSourceOnDispose());
  engine::Ref<engine::Object> sprite(texture->nativeTexture());
  ASSERT_TRUE(sprite);
  EXPECT_EQ(ResourceLoad::ReferenceCount(sprite->GetInstanceID()), 1);  // one per pooled texture, not per loader

  // The raw texture pointer stays usable after this, because b and the pool still hold the
  // texture.
  a.reset();
  EXPECT_EQ(texture->refCount, 1);
  UiTextureManager::Instance().RemoveUnusedTexture();
  EXPECT_EQ(UiTextureManager::Instance().PooledCount(), 1u);  // still shown
  b.reset();
  EXPECT_EQ(UiTextureManager::Instance().PooledCount(), 1u);  // unused, kept until the sweep
  UiTextureManager::Instance().RemoveUnusedTexture();
  EXPECT_EQ(UiTextureManager::Instance().PooledCount(), 0u);
  // The sprite is read before the frames below, which unload its bundle.
  EXPECT_EQ(ResourceLoad::ReferenceCount(sprite->GetInstanceID()), 0);
  // Three frames of 0.5 make 1.5 seconds of engine time, enough to pass the one-second delay.
  Frames(3, 0.5f);  // the bundle's unused check, a second after the release
  EXPECT_FALSE(Loaded("res/icons.abx"));
}

TEST_F(TextureTest, UrlsNoPoolServesShowNothingAndSaySo) {
  // In turn: an empty path, a sprite the bundle lacks, plain http, a scheme without a pool, and no
  // scheme. No frame is run, so each failure must be reported within SetUrl.
  for (const std::string& url : {std::string("tex://"), "tex://" + kRoot + "icons/none", std::string("http://127.0.0.1/a.png"),
                                std::string("ftp://127.0.0.1/a.png"), std::string("star")}) {
    auto loader = NewLoader(url);
    EXPECT_TRUE(loader->loadFailed()) << url;
    EXPECT_EQ(loader->texture(), nullptr) << url;
    EXPECT_TRUE(log_.Contains("can not find : " + url)) << url;
  }
  EXPECT_EQ(UiTextureManager::Instance().PooledCount(), 0u);
  EXPECT_EQ(HttpTextureManager::Instance().PendingCount(), 0u);
}

TEST_F(TextureTest, ASpriteUnloadedUnderItsPooledTextureIsLoadedAgain) {
  auto before = NewLoader(kStar);
  ASSERT_NE(before->texture(), nullptr);
  ResourceLoad::UnloadAllResource();  // what a hot update does
  EXPECT_EQ(before->texture()->nativeTexture(), nullptr);

  auto after = NewLoader(kStar);
  ASSERT_NE(after->texture(), nullptr);
  // The old texture is still held by its loader, so its address can't have been reused and the
  // comparison is sound.
  EXPECT_NE(after->texture(), before->texture());
  EXPECT_NE(after->texture()->nativeTexture(), nullptr);
  EXPECT_EQ(after->texture()->refCount, 1);
  before.reset();  // the dropped texture is freed by its last loader, safely
  EXPECT_EQ(UiTextureManager::Instance().PooledCount(), 1u);
}

TEST_F(TextureTest, AWebPictureIsDownloadedOnceAndSharedAtOnceWhilePooled) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto first = NewLoader(server + "/pic/5x3.png");
  EXPECT_EQ(first->texture(), nullptr);  // on its way
  ASSERT_TRUE(Settled(*first));
  ASSERT_NE(first->texture(), nullptr) << "failed";
  EXPECT_EQ(std::pair(first->texture()->width(), first->texture()->height()), std::pair(5, 3));
  // A finished download leaves no load id behind on the loader.
  EXPECT_EQ(static_cast<TarnCore::ExLoader*>(first.get())->loadUid(), "");

  auto second = NewLoader(server + "/pic/5x3.png");
  EXPECT_EQ(second->texture(), first->texture());  // within the call
  EXPECT_EQ(first->texture()->refCount, 2);
  EXPECT_EQ(Hits("/pic/5x3.png"), 1);
}

TEST_F(TextureTest, AWebPictureThatCannotBeHadFailsItsLoaderAndIsNotPooled) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  struct Case {
    std::string path;
    HttpTextureManager::Limits limits;
    std::string logged;
  };
  // Limits are given as bytes, then pixels a side. The 300 x 2 picture fits 8 MiB but is wider
  // than 256; the 64 x 64 one is well under 4096 a side, but its file is larger than 64 bytes.
  const Case cases[] = {
      {"/missing", {}, "StatusCode : NotFound"},
      {"/html", {}, "is not a PNG or JPEG image"},
      {"/pic/300x2.png", {8 * 1024 * 1024, 256}, "is 300 x 2, over the limit of 256 a side"},
      {"/pic/64x64.png", {64, 4096}, "over the limit of 64"},
  };
  for (const auto& c : cases) {
    HttpTextureManager::SetLimits(c.limits);
    for (int attempt = 1; attempt <= 2; ++attempt) {  // nothing pooled: each asks again
      auto loader = NewLoader(server + c.path);
      ASSERT_TRUE(Settled(*loader)) << c.path;
      EXPECT_TRUE(loader->loadFailed()) << c.path;
      EXPECT_EQ(HttpTextureManager::Instance().PooledCount(), 0u) << c.path;
      // A pooled or remembered failure would leave the count at 1 on the second attempt.
      EXPECT_EQ(Hits(c.path), attempt) << c.path;
    }
    EXPECT_TRUE(log_.Contains(c.logged)) << c.path;
  }
}

TEST_F(TextureTest, APictureThatGrowsPastTheLimitIsStoppedWhileItDownloads) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  // 64 * 1024 is 65536 bytes, which four chunks of /endless fill exactly; the fifth goes past it.
  HttpTextureManager::SetLimits({64 * 1024, 4096});
  auto loader = NewLoader(server + "/endless");
  // Frames with time in them, so that the progress poll runs.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!loader->loadFailed() && !loader->texture() && std::chrono::steady_clock::now() < deadline) {
    Frame(0.02f);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(loader->loadFailed());
  EXPECT_TRUE(log_.Contains("passed the limit of 65536 bytes while downloading"));
  // 1000 chunks are about 16 MB, far over the limit yet a tenth of what the handler would send,
  // which leaves room for data buffered on the way.
  EXPECT_LT(endlessSent_.load(), 1000) << "the transfer was not stopped";
  EXPECT_EQ(HttpTextureManager::Instance().PooledCount(), 0u);
}

TEST_F(TextureTest, ALoaderDisposedOrMovedOnWhileItsPictureDownloadsDropsThatPicture) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto gone = NewLoader(server + "/slow");
  // Waiting for the hit makes sure the loader is disposed during the transfer, not before the
  // request went out.
  ASSERT_TRUE(PumpUntil([&] { return Hits("/slow") == 1; }));
  gone.reset();
  // No frame runs in between, so disposal itself must drop the pending entry.
  EXPECT_EQ(HttpTextureManager::Instance().PendingCount(), 0u);

  auto moved = NewLoader(server + "/slow");
  ASSERT_TRUE(PumpUntil([&] { return Hits("/slow") == 2; }));
  moved->SetUrl(server + "/pic/2x2.png");
  ASSERT_TRUE(Settled(*moved));
  ASSERT_NE(moved->texture(), nullptr);
  EXPECT_EQ(moved->texture()->width(), 2);

  // Lets the held answers go, then gives them time and frames to arrive. Without these steps the
  // checks below would pass even if a dropped picture could still reach the pool or the loader.
  releaseSlow_ = true;
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 50; ++i) Frame(0);
  EXPECT_EQ(HttpTextureManager::Instance().PooledCount(), 1u);  // the 2 x 2 picture only
  EXPECT_EQ(moved->texture()->width(), 2);
}

TEST_F(TextureTest, AnUnusedWebPictureIsDisposedAndItsImageFreedByTheEnginesSweep) {
  const std::string server = Serve();
  ASSERT_FALSE(server.empty());
  auto loader = NewLoader(server + "/pic/3x3.png");
  ASSERT_TRUE(Settled(*loader));
  ASSERT_NE(loader->texture(), nullptr);
  // This handle only watches the image: it doesn't keep it alive, and reads null once the engine
  // frees it.
  engine::Ref<engine::Object> image(loader->texture()->nativeTexture());
  HttpTextureManager::Instance().RemoveUnusedTexture();
  EXPECT_EQ(HttpTextureManager::Instance().PooledCount(), 1u);  // shown
  loader.reset();
  HttpTextureManager::Instance().RemoveUnusedTexture();
  EXPECT_EQ(HttpTextureManager::Instance().PooledCount(), 0u);
  EXPECT_TRUE(image);  // the engine's to free
  engine::Memory::UnloadUnusedAssets();
  EXPECT_FALSE(image);

  auto again = NewLoader(server + "/pic/3x3.png");
  ASSERT_TRUE(Settled(*again));
  EXPECT_NE(again->texture(), nullptr);
  // The sweep emptied the pool, so the same URL is fetched a second time.
  EXPECT_EQ(Hits("/pic/3x3.png"), 2);
}

}  // namespace
