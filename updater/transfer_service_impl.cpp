/*
 * Builds the updater's transfer engine from a TransferConfig. It wires each service to the ones it
 * needs by pointer, then fills behavior_ with pointers to all of them, and every create, start and
 * status lookup through manager_ carries that behavior. The memory budget starts at 896 MiB (896
 * << 20 = 939,524,096 bytes). A test can replace the proxy factory and the two analytics hosts
 * through TransferServiceOverrides. Destruction suspends every transfer through manager_ before
 * any member is torn down.
 */
#include "updater/transfer_service_impl.h"

#include <cstdint>
#include <utility>

#include "http/environment_http_proxy_factory.h"
#include "transfer/transfer.h"
#include "transfer/transfer_params.h"

namespace zarn {
namespace {

// What the engine's transfers may hold at once, as MemoryBudget estimates it: with the
// program's own few tens of MiB, the whole updater stays under 1 GiB whatever its servers
// send. One package at every bound of its manifest fits, with room to read small
// documents beside it.
constexpr std::uint64_t kEngineMemoryBytes = std::uint64_t{896} << 20;

// A factory supplied by a test wins. Otherwise the environment-based factory gets the four proxy
// timeouts from the config.
std::unique_ptr<HttpProxyFactory> ProxyFactory(const TransferConfig& config,
                                               std::unique_ptr<HttpProxyFactory> override) {
  if (override) return override;
  return std::make_unique<EnvironmentHttpProxyFactory>(
      config.proxyResolveTimeout, config.proxyConnectTimeout, config.proxySendTimeout,
      config.proxyReceiveTimeout);
}

// An empty override means the built-in host, so a default-constructed TransferServiceOverrides
// changes nothing.
std::string HostOr(const std::string& host, const std::string& builtIn) {
  return host.empty() ? builtIn : host;
}

}  // namespace

// Members are built in their declaration order in the header, not in this list's order. Each one
// receives pointers only to members declared above it, such as proxyFactory_ before
// requestFactory_ and sessionFactory_ before analytics_. Moving a declaration below its user would
// hand that user an unconstructed object.
TransferServiceImpl::TransferServiceImpl(const TransferConfig& config,
                                         TransferServiceOverrides overrides)
    : memoryBudget_(kEngineMemoryBytes),
      proxyFactory_(ProxyFactory(config, std::move(overrides.proxyFactory))),
      requestFactory_(proxyFactory_.get()),
      packageManifestFactory_(config.manifestHost, &requestFactory_, config.manifestConnectTimeout,
                              config.manifestTimeout, &memoryBudget_),
      nodeListManifestFactory_(config.manifestHost, &requestFactory_, config.manifestConnectTimeout,
                               config.manifestTimeout, &memoryBudget_),
      store_(config.transfersFolder, &sharedFileFactory_),
      transferFactory_(&store_, &workflowFactory_),
      manager_(&store_, &transferFactory_),
      optimizer_(config),
      analytics_(&requestFactory_, sessionFactory_.Create(), config.analyticsConnectTimeout,
                 config.analyticsTimeout, config.analyticsRetryLimit,
                 HostOr(overrides.eventsHost, JsonHttpAnalyticsManager::DefaultEventsHost()),
                 HostOr(overrides.transfersHost, JsonHttpAnalyticsManager::DefaultTransfersHost())),
      workLog_(static_cast<uint32_t>(config.logMask), config.logsFolder, &sharedFileFactory_),
      engine_(config.engineThreads),
      behavior_(config) {
  // The pointers are set only in the body, once every member exists. behavior_ is declared last,
  // so it is destroyed first and never outlives what it points to.
  behavior_.sessionFactory = &sessionFactory_;
  behavior_.requestFactory = &requestFactory_;
  behavior_.sharedFileFactory = &sharedFileFactory_;
  behavior_.packageManifestFactory = &packageManifestFactory_;
  behavior_.nodeListManifestFactory = &nodeListManifestFactory_;
  behavior_.transferManager = &manager_;
  behavior_.optimizer = &optimizer_;
  behavior_.analyticsManager = &analytics_;
  behavior_.logManager = &workLog_;
  behavior_.workManager = &engine_;
}

// Shutdown runs while every member is still alive. Only after the body ends do the members go,
// behavior_ first and memoryBudget_ last.
TransferServiceImpl::~TransferServiceImpl() {
  // Every transfer is suspended first; the members then go in reverse order.
  manager_.Shutdown();
}

TransferStatus TransferServiceImpl::CreateTransfer(const std::string& partnerId,
                                                   const std::string& packageId,
                                                   const std::string& versionId) {
  // The request carries only the three ids; every other setting comes from behavior_.
  TransferParams params;
  params.partnerId = partnerId;
  params.packageId = packageId;
  params.versionId = versionId;
  std::shared_ptr<Transfer> transfer = manager_.CreateTransfer(params, behavior_);
  // A null transfer from the manager gives the empty status. Otherwise the status comes from
  // Initialize on the new transfer.
  return transfer ? transfer->Initialize() : TransferStatus::MakeEmpty();
}

TransferStatus TransferServiceImpl::StartTransfer(const std::string& transferId,
                                                  const std::string& folder) {
  // The lookup also receives behavior_, so the transfer that is found works with this engine's
  // services.
  std::shared_ptr<Transfer> transfer = manager_.GetTransfer(transferId, behavior_);
  // An id the manager does not know gives state None with the id carried, not an error.
  return transfer ? transfer->Start(folder)
                  : TransferStatus::MakeForId(transferId, TransferState::None);
}

TransferStatus TransferServiceImpl::GetStatus(const std::string& transferId) {
  std::shared_ptr<Transfer> transfer = manager_.GetTransfer(transferId, behavior_);
  return transfer ? transfer->GetStatus()
                  : TransferStatus::MakeForId(transferId, TransferState::None);
}

std::unique_ptr<TransferServiceApi> MakeTransferService(const TransferConfig& config) {
  // Default overrides: the environment's proxy settings and the built-in analytics hosts.
  return std::make_unique<TransferServiceImpl>(config);
}

}  // namespace zarn
