// The manifest host of bench/updater_memory_bench: serves the updater's two package
// manifests and two node lists for one row of the bench, each answered after a delay of
// its own, so that the row chooses the order in which the updater meets them.
//
//   updater_memory_server --port P --row NAME --package PARTNER/ID --skin PARTNER/ID
//                         [--nodes HOST]
//
// Every node list names the content host given by --nodes; without it, a silent node of
// this process's own: a socket that listens and never accepts, so that every chunk request
// waits until the updater gives up on it and the updater keeps what it read meanwhile.
// Every chunk is the one byte 'a', or, in the rows of large chunks, that many bytes 'a', as
// the content nodes of the bench serve them (their ranges of one file of 'a'). Prints
// "ready" once listening, then serves until SIGTERM or SIGINT. --list prints the rows.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e/bound_documents.h"
#include "storage/crc32.h"
#include "testing/http_test_server.h"
#include "transfer/manifest/http_manifest_source.h"
#include "transfer/manifest/standard_package_manifest.h"

namespace zarn {
namespace {

// The CRC-32 of the byte of every chunk, 'a': one that a file made by allocation (zeros)
// never holds, so that every chunk is downloaded.
constexpr char kChunkChecksum[] = "e8b7be43";

std::string Repeated(const std::string& piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A file entry of `chunks` chunks of the one byte 'a'.
std::string FileOf(const std::string& path, std::uint64_t chunks) {
  return "<file><path>" + path + "</path><chunksize>1</chunksize><size>" + std::to_string(chunks) +
         "</size><checksums>" + Repeated(kChunkChecksum, chunks) + "</checksums></file>";
}

// `count` files big/N of one chunk of `size` bytes 'a' each.
std::string FilesOfOneChunk(std::size_t count, std::uint64_t size) {
  const std::string block(1 << 20, 'a');
  std::uint32_t crc = 0;
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    crc = Crc32(block.data(), std::min<std::uint64_t>(block.size(), size - done), crc);
  }
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc));
  std::string files;
  for (std::size_t i = 0; i < count; ++i) {
    files += "<file><path>big/" + std::to_string(i) + ".bin</path><chunksize>" +
             std::to_string(size) + "</chunksize><size>" + std::to_string(size) +
             "</size><checksums>" + checksum + "</checksums></file>";
  }
  return files;
}

// The checksums of every file entry made true of chunks of 'a'.
std::string WithTrueChecksums(std::string xml) {
  const std::string open = "<checksums>";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    const std::size_t end = xml.find('<', at);
    for (std::size_t i = at; i + 8 <= end; i += 8) xml.replace(i, 8, kChunkChecksum);
    at = end;
  }
  return xml;
}

struct Ids {
  std::string partner;
  std::string package;
};

std::string Package(const Ids& ids, const std::string& files, const std::string& extra = "",
                    const std::string& name = "N", const std::string& version = "1") {
  return "<package><id>" + ids.package + "</id><name>" + name + "</name><partnerId>" + ids.partner +
         "</partnerId><versionId>" + version + "</versionId>" + extra + "<files>" + files +
         "</files></package>";
}

std::string NodeList(const std::string& host) {
  return "<ArrayOfNodeInfo><NodeInfo><NodeId>n</NodeId><Host>" + host +
         "</Host></NodeInfo></ArrayOfNodeInfo>";
}

// `count` files f/N of short paths holding `chunks` chunks of 'a' between them.
std::string ShortPathFiles(std::size_t count, std::size_t chunks) {
  return WithTrueChecksums(zarn::ShortPathFiles(count, chunks));
}

std::string PackageAtEveryBound(const Ids& ids) {
  return WithTrueChecksums(zarn::PackageAtEveryBound(ids.package, ids.partner));
}

// The four documents of a row, each with the delay before its answer, in milliseconds.
struct Documents {
  std::string packageManifest, skinManifest, packageNodes, skinNodes;
  int packageDelay = 0, skinDelay = 0, packageNodesDelay = 0, skinNodesDelay = 0;
};

struct Row {
  const char* name;
  std::function<Documents(const Ids& package, const Ids& skin, const std::string& nodes)> make;
};

std::string SmallPackage(const Ids& ids) { return Package(ids, FileOf("a.bin", 1)); }

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // The shapes, every document at once, the other package a small one.
      {"skin-of-empty-elements",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{SmallPackage(p), Package(s, FileOf("a.bin", 1), Repeated("<a/>", 499980)),
                          NodeList(n), NodeList(n)};
       }},
      {"empty-elements-in-one-root",
       [](const Ids&, const Ids& s, const std::string& n) {
         return Documents{"<r>" + Repeated("<a/>", 499999) + "</r>", SmallPackage(s), NodeList(n),
                          NodeList(n)};
       }},
      {"elements-of-one-attribute",
       [](const Ids&, const Ids& s, const std::string& n) {
         return Documents{"<package>" + Repeated("<x a=''/>", 124990) + "</package>",
                          SmallPackage(s), NodeList(n), NodeList(n)};
       }},
      {"short-path-files",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{Package(p, ShortPathFiles(99998, kMaxPackageChunks)), SmallPackage(s),
                          NodeList(n), NodeList(n)};
       }},
      {"two-packages-of-32000-files",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{Package(p, ShortPathFiles(32000, kMaxPackageChunks)),
                          Package(s, ShortPathFiles(32000, kMaxPackageChunks)), NodeList(n),
                          NodeList(n)};
       }},
      // The largest package the engine reads, alone: it must still fit its budget.
      {"a-package-at-every-bound",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{PackageAtEveryBound(p), SmallPackage(s), NodeList(n), NodeList(n)};
       }},
      // The orders, node lists first.
      {"long-node-lists-then-two-packages-at-every-bound",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{PackageAtEveryBound(p),
                          PackageAtEveryBound(s),
                          NodeListOfLongIds(n),
                          NodeListOfLongIds(n),
                          2000,
                          2000};
       }},
      {"long-node-lists-a-long-name-then-a-package-at-every-bound",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{
             PackageAtEveryBound(p),
             Package(s, FileOf("a.bin", 1), "", std::string(kMaxManifestBytes - 512, 'n')),
             NodeListOfLongIds(n),
             NodeListOfLongIds(n),
             5000,
             2000};
       }},
      {"a-package-at-every-bound-then-a-skin-of-empty-elements",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{PackageAtEveryBound(p),
                          Package(s, FileOf("a.bin", 1), Repeated("<a/>", 499980)),
                          NodeList(n),
                          NodeList(n),
                          1000,
                          5000};
       }},
      {"short-path-files-beside-a-skin-of-chunks-and-elements",
       [](const Ids& p, const Ids& s, const std::string& n) {
         const std::string version(kMaxVersionIdLength, 'v');
         return Documents{
             Package(p, ShortPathFiles(99998, 99998), "", "N", version),
             Package(s, FileOf("s.bin", 100000), Repeated("<a/>", 499980), "N", version),
             NodeList(n),
             NodeList(n),
             1000,
             1000};
       }},
      // Chunks far larger than a view's buffer, all of them in flight at once.
      {"twelve-files-of-one-128-mib-chunk",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{Package(p, FilesOfOneChunk(12, 128ull << 20)), SmallPackage(s),
                          NodeList(n), NodeList(n)};
       }},
      {"eight-files-of-one-512-mib-chunk",
       [](const Ids& p, const Ids& s, const std::string& n) {
         return Documents{Package(p, FilesOfOneChunk(8, 512ull << 20)), SmallPackage(s),
                          NodeList(n), NodeList(n)};
       }},
  };
  return rows;
}

Ids ParseIds(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw std::invalid_argument("PARTNER/ID expected: " + text);
  return {text.substr(0, slash), text.substr(slash + 1)};
}

// A port of 127.0.0.1 that takes connections into its backlog and never answers them.
class SilentNode {
 public:
  SilentNode() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 4096) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no silent node");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentNode() { close(fd_); }
  SilentNode(const SilentNode&) = delete;
  SilentNode& operator=(const SilentNode&) = delete;
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

int Main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--list") {
      for (const Row& row : Rows()) std::cout << row.name << "\n";
      return 0;
    }
    if (name.compare(0, 2, "--") != 0 || i + 1 == argc) {
      std::cerr << "updater_memory_server: bad argument " << name << "\n";
      return 2;
    }
    options[name.substr(2)] = argv[++i];
  }
  const Row* row = nullptr;
  for (const Row& r : Rows()) {
    if (options["row"] == r.name) row = &r;
  }
  if (row == nullptr || options["port"].empty() || options["package"].empty() ||
      options["skin"].empty()) {
    std::cerr << "updater_memory_server: --port, --row, --package and --skin are needed\n";
    return 2;
  }
  // Blocked before any thread starts, so that every thread leaves them to sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const SilentNode silent;
  const std::string nodes = options.count("nodes") ? options["nodes"] : silent.Host();
  const Ids package = ParseIds(options["package"]);
  const Ids skin = ParseIds(options["skin"]);
  Documents documents = row->make(package, skin, nodes);

  HttpTestServer server("127.0.0.1", static_cast<std::uint16_t>(std::stoul(options["port"])));
  const auto serve = [&](const std::string& path, std::string& body, int delay) {
    HttpTestResponse response;
    response.body = std::move(body);
    response.stallBeforeHeaders = std::chrono::milliseconds(delay);
    server.Serve(path, std::move(response));
  };
  serve("/manifests/" + package.package + "/current.xml", documents.packageManifest,
        documents.packageDelay);
  serve("/manifests/" + skin.package + "/current.xml", documents.skinManifest, documents.skinDelay);
  serve("/nodes/" + package.partner + ".xml", documents.packageNodes, documents.packageNodesDelay);
  serve("/nodes/" + skin.partner + ".xml", documents.skinNodes, documents.skinNodesDelay);
  std::cout << "ready" << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

}  // namespace
}  // namespace zarn

int main(int argc, char** argv) {
  try {
    return zarn::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "updater_memory_server: " << e.what() << "\n";
    return 1;
  }
}
