#include "engine/pocketsphinx/install_request.h"

#include "engine/models/byte_progress.h"
#include "engine/pocketsphinx/installer.h"
#include "engine/pocketsphinx/pocketsphinx_engine.h"

namespace speech::ps {
namespace {

using models::ByteProgress;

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
    models::InstallingLocales::Mark running(engine_->installing(), entry_.locale);
    try {
      installModel(entry_, store_, progress_->state);
    } catch (const std::exception& e) {
      throw EngineError(e.what());
    }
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
