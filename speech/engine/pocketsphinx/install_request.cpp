#include "engine/pocketsphinx/install_request.h"

#include "engine/models/download.h"
#include "engine/pocketsphinx/installer.h"
#include "engine/pocketsphinx/pocketsphinx_engine.h"

namespace speech::ps {
namespace {

class ByteProgress final : public InstallProgress {
 public:
  explicit ByteProgress(std::int64_t total) : total_(total) {}
  std::int64_t totalUnitCount() const override { return total_; }
  double fractionCompleted() const override {
    return static_cast<double>(state.receivedBytes.load()) / static_cast<double>(total_);
  }
  void cancel() override { state.cancelled.store(true); }

  DownloadState state;

 private:
  const std::int64_t total_;
};

class CatalogueInstall final : public InstallationRequest {
 public:
  CatalogueInstall(std::shared_ptr<PocketsphinxEngine> engine, CatalogueEntry entry,
                   std::filesystem::path store)
      : engine_(std::move(engine)),
        entry_(std::move(entry)),
        store_(std::move(store)),
        progress_(std::make_shared<ByteProgress>(entry_.size)) {}

  std::shared_ptr<InstallProgress> progress() override { return progress_; }

  void downloadAndInstall() override {
    engine_->setInstalling(entry_.locale, true);
    try {
      installModel(entry_, store_, progress_->state);
    } catch (const std::exception& e) {
      engine_->setInstalling(entry_.locale, false);
      throw EngineError(e.what());
    }
    engine_->setInstalling(entry_.locale, false);
  }

 private:
  const std::shared_ptr<PocketsphinxEngine> engine_;
  const CatalogueEntry entry_;
  const std::filesystem::path store_;
  const std::shared_ptr<ByteProgress> progress_;
};

}  // namespace

std::unique_ptr<InstallationRequest> makeInstallRequest(std::shared_ptr<PocketsphinxEngine> engine,
                                                        CatalogueEntry entry,
                                                        std::filesystem::path store) {
  return std::make_unique<CatalogueInstall>(std::move(engine), std::move(entry), std::move(store));
}

}  // namespace speech::ps
