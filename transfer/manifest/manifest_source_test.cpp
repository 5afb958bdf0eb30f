#include "transfer/manifest/manifest_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "transfer/manifest/input_manifest.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_memory.h"
#include "transfer/manifest/xml_manifest_tree.h"
#include "transfer/memory_budget.h"

namespace zarn {
namespace {

// A source that serves one fixed text, or fails with a stream error.
class FixedSource : public ManifestSource {
 public:
  explicit FixedSource(std::string text, bool failRead = false)
      : text_(std::move(text)), failRead_(failRead) {}
  void Read(const std::string& id, std::string& out) override {
    readId = id;
    if (failRead_) throw ManifestStreamException("connection refused");
    out += text_;
  }
  void Parse(std::string text, boost::property_tree::ptree& tree) override {
    tree.put("text", text);
  }
  std::string readId;

 private:
  std::string text_;
  bool failRead_;
};

class RecordingManifest : public InputManifest {
 public:
  void Read(const boost::property_tree::ptree& tree) override {
    text = tree.get<std::string>("text");
    if (text == "bad") throw ManifestParseException();
  }
  std::string text;
};

TEST(ManifestSourceTest, ReadManifestFetchesParsesAndReads) {
  FixedSource source("hello");
  RecordingManifest manifest;
  ReadManifest(source, "pkg/1", manifest);
  EXPECT_EQ(source.readId, "pkg/1");
  EXPECT_EQ(manifest.text, "hello");
}

// With a budget: what reading a document takes is taken before it is parsed and answered
// once it is read, for its record to keep; a document the budget has no room for is
// refused for memory before it is parsed, still a parse error for every caller.
TEST(ManifestSourceTest, ABudgetBoundsWhatReadingTakes) {
  const std::string text(100, 'x');
  const std::uint64_t reading = ReadingBytes(text);
  MemoryBudget budget(reading + 10);
  FixedSource source(text);
  RecordingManifest read;
  std::unique_ptr<MemoryBudget::Share> share = ReadManifest(source, "a", read, &budget);
  EXPECT_EQ(read.text, text);
  ASSERT_TRUE(share);
  EXPECT_EQ(budget.Left(), 10u);

  RecordingManifest unread;
  try {
    ReadManifest(source, "b", unread, &budget);
    FAIL();
  } catch (const ManifestParseException& e) {
    EXPECT_NE(dynamic_cast<const ManifestMemoryException*>(&e), nullptr);
    EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(unread.text, "") << "refused before it was parsed";
  EXPECT_EQ(budget.Left(), 10u);

  share = KeepShare(std::move(share), 40);
  EXPECT_EQ(budget.Left(), reading + 10 - 40);
  EXPECT_THROW(KeepShare(std::move(share), reading + 11), ManifestMemoryException);
  EXPECT_EQ(budget.Left(), reading + 10) << "a refused record keeps nothing";
  EXPECT_FALSE(ReadManifest(source, "c", read)) << "nothing taken without a budget";
}

// Serves one text and parses it as XML, as the engine's sources do, noting what the
// budget had left when it was asked to parse.
class XmlBudgetProbe : public ManifestSource {
 public:
  XmlBudgetProbe(std::string text, const MemoryBudget& budget)
      : text_(std::move(text)), budget_(budget) {}
  void Read(const std::string&, std::string& out) override { out = text_; }
  void Parse(std::string text, boost::property_tree::ptree& tree) override {
    leftWhenParsed = budget_.Left();
    ParseXmlManifest(std::move(text), tree);
  }
  std::optional<std::uint64_t> leftWhenParsed;

 private:
  std::string text_;
  const MemoryBudget& budget_;
};

// The bounds counted in a document's text come before the budget: a document past them is
// malformed whatever the budget has left (refused for memory only when it is within them)
// and is refused before it takes any share.
TEST(ManifestSourceTest, ADocumentPastTheBoundsOfItsTextIsMalformedWhateverTheBudgetHasLeft) {
  const std::uint64_t gib = std::uint64_t{1} << 30;
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      // 0.91 MiB that the reading estimate puts at 932 MiB, past the engine's whole budget.
      {"950 000 '='", "<r>" + std::string(950000, '=') + "</r>"},
      {"one '=' past the bound", "<r>" + std::string(kMaxXmlAttributes + 1, '=') + "</r>"},
      {"one '<' past the bound", std::string(kMaxXmlMarkup + 1, '<')},
  };
  for (const auto& c : cases) {
    for (const std::uint64_t all : {std::uint64_t{896} << 20, 4 * gib}) {
      SCOPED_TRACE(std::string(c.name) + ", a budget of " + std::to_string(all >> 20) + " MiB");
      MemoryBudget budget(all);
      XmlBudgetProbe source(c.xml, budget);
      RecordingManifest manifest;
      try {
        ReadManifest(source, "a", manifest, &budget);
        ADD_FAILURE() << "accepted";
      } catch (const ManifestParseException& e) {
        EXPECT_EQ(dynamic_cast<const ManifestMemoryException*>(&e), nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find("more than"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(source.leftWhenParsed && *source.leftWhenParsed != all)
          << "a share was taken for it";
      EXPECT_EQ(budget.Left(), all);
    }
  }
  // Within the bounds, the same budget refuses a document for memory.
  const std::string within = "<r>" + std::string(kMaxXmlAttributes, '=') + "</r>";
  MemoryBudget small(ReadingBytes(within) - 1);
  XmlBudgetProbe source(within, small);
  RecordingManifest manifest;
  EXPECT_THROW(ReadManifest(source, "a", manifest, &small), ManifestMemoryException);
  EXPECT_FALSE(source.leftWhenParsed) << "parsed without its share";
}

TEST(ManifestSourceTest, ExceptionsPassThroughUnchanged) {
  FixedSource bad("bad");
  RecordingManifest manifest;
  try {
    ReadManifest(bad, "x", manifest);
    FAIL();
  } catch (const ManifestParseException& e) {
    EXPECT_STREQ(e.what(), "");
  }

  FixedSource refused("", true);
  try {
    ReadManifest(refused, "x", manifest);
    FAIL();
  } catch (const ManifestException& e) {
    EXPECT_NE(dynamic_cast<const ManifestStreamException*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "connection refused");
  }
  EXPECT_THROW(ReadManifest(refused, "x", manifest), std::exception);
}

// Two sources whose steps report to one another: the first parses until the second has
// fetched, and a little longer, so that a second parse beside it would be seen.
class OverlapProbe {
 public:
  class Source : public ManifestSource {
   public:
    Source(OverlapProbe* probe, bool first) : probe_(probe), first_(first) {}
    void Read(const std::string&, std::string& out) override {
      out = "x";
      if (!first_) probe_->Mark(&OverlapProbe::secondFetched_);
    }
    void Parse(std::string text, boost::property_tree::ptree& tree) override {
      probe_->EnterParse();
      if (first_) {
        probe_->Mark(&OverlapProbe::firstParsing_);
        probe_->fetchedBesideParse_ = probe_->Await(&OverlapProbe::secondFetched_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      probe_->LeaveParse();
      tree.put("text", text);
    }

   private:
    OverlapProbe* probe_;
    bool first_;
  };

  bool AwaitFirstParsing() { return Await(&OverlapProbe::firstParsing_); }
  bool FetchedBesideParse() const { return fetchedBesideParse_; }
  int MostParsing() const { return mostParsing_; }

 private:
  void Mark(bool OverlapProbe::*flag) {
    const std::lock_guard<std::mutex> lock(mutex_);
    this->*flag = true;
    changed_.notify_all();
  }
  bool Await(bool OverlapProbe::*flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return this->*flag; });
  }
  void EnterParse() {
    const std::lock_guard<std::mutex> lock(mutex_);
    mostParsing_ = std::max(mostParsing_, ++parsing_);
  }
  void LeaveParse() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --parsing_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool firstParsing_ = false;
  bool secondFetched_ = false;
  bool fetchedBesideParse_ = false;
  int parsing_ = 0;
  int mostParsing_ = 0;
};

// A document's tree costs several times its text: one document at a time is parsed and
// read, while the others are fetched meanwhile and wait as text.
TEST(ManifestSourceTest, OneDocumentIsParsedAtATimeWhileOthersAreFetched) {
  OverlapProbe probe;
  OverlapProbe::Source first(&probe, true);
  OverlapProbe::Source second(&probe, false);
  RecordingManifest firstRead;
  RecordingManifest secondRead;
  std::thread reading([&] { ReadManifest(first, "a", firstRead); });
  ASSERT_TRUE(probe.AwaitFirstParsing());
  ReadManifest(second, "b", secondRead);
  reading.join();
  EXPECT_TRUE(probe.FetchedBesideParse());
  EXPECT_EQ(probe.MostParsing(), 1);
  EXPECT_EQ(firstRead.text, "x");
  EXPECT_EQ(secondRead.text, "x");
}

}  // namespace
}  // namespace zarn
