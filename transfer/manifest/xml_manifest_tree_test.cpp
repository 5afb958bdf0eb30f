#include "transfer/manifest/xml_manifest_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/allocation/allocation_seam.h"
#include "testing/deepest_nesting.h"
#include "testing/package/package_maker.h"
#include "transfer/manifest/manifest_exception.h"

namespace zarn {
namespace {

using boost::property_tree::ptree;
using namespace std::string_literals;  // for the documents that hold a NUL

ptree Parse(const std::string& xml) {
  ptree tree;
  ParseXmlManifest(xml, tree);
  return tree;
}

// Element content made only of XML white space, as the documents take it: no text.
void EmptyWhiteSpaceContent(ptree& element) {
  const std::string& text = element.data();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) element.data().clear();
  for (auto& child : element) {
    if (child.first != "<xmlattr>" && child.first != "<xmlcomment>") {
      EmptyWhiteSpaceContent(child.second);
    }
  }
}

// The tree the property tree's own XML reader makes at its default settings, its
// white-space content emptied, hoisted.
ptree Reference(const std::string& xml) {
  std::istringstream in(xml);
  ptree tree;
  boost::property_tree::read_xml(in, tree);
  EmptyWhiteSpaceContent(tree);
  HoistXmlAttributes(tree);
  return tree;
}

// The tree as text: each child as key, "=value" when it has one, and its children in
// braces; siblings separated by spaces.
std::string Render(const ptree& node) {
  std::string text;
  for (const auto& child : node) {
    if (!text.empty()) text += ' ';
    text += child.first;
    if (!child.second.data().empty()) text += '=' + child.second.data();
    if (!child.second.empty()) text += '{' + Render(child.second) + '}';
  }
  return text;
}

std::string Nested(std::size_t depth, const std::string& inner = "") {
  std::string xml;
  xml.reserve(depth * 7 + inner.size());
  for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
  xml += inner;
  for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
  return xml;
}

std::string Repeated(const std::string& piece, std::size_t count, const std::string& head = "<r>",
                     const std::string& tail = "</r>") {
  std::string xml = head;
  xml.reserve(head.size() + piece.size() * count + tail.size());
  for (std::size_t i = 0; i < count; ++i) xml += piece;
  return xml + tail;
}

std::string Cdata(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    text += static_cast<char>(i % 3 == 0 ? 0xE9 : 'a' + i % 26);
  return "<file><checksums><![CDATA[" + text + "]]></checksums></file>";
}

std::string MadePackage(std::uint32_t chunkSize, std::size_t files) {
  PackageDescription package;
  package.partnerId = "PARTNER";
  package.packageId = "PKG";
  package.versionId = "1.0";
  package.chunkSize = chunkSize;
  for (std::size_t i = 0; i < files; ++i) {
    package.files.push_back({"data/f" + std::to_string(i) + ".bin", std::string(1000 + i, 'x')});
  }
  package.run = package.files.front().path;
  return MakePackageManifestXml(package);
}

TEST(XmlManifestTreeTest, AttributesBecomeChildrenAndWin) {
  const auto tree = Parse("<r a=\"attr\" b.c=\"nested\"><a>element</a><a>second</a></r>");
  const auto& r = tree.get_child("r");
  EXPECT_EQ(r.get<std::string>("a"), "attr");
  EXPECT_EQ(r.count("a"), 2u);  // the first child is replaced, the second stays
  EXPECT_EQ(r.get<std::string>("b.c"), "nested");
  EXPECT_EQ(r.get<std::string>("<xmlattr>.a"), "attr");  // the attributes stay in place
}

// Documents written against the property tree's reader are read into its tree: text
// and attributes as they stand, markup it takes read as it reads it.
TEST(XmlManifestTreeTest, ReadsWhatThePropertyTreesReaderReads) {
  const std::string cdata(3203, '\xe9');
  const std::pair<std::string, std::string> cases[] = {
      // A CDATA section reads to its text, once.
      {"<r><![CDATA[" + cdata + "]]></r>", "r=" + cdata},
      {"<r>a<![CDATA[<b>&]]>c<?pi <d>?>e</r>", "r=a<b>&ce"},
      // Line breaks and blanks stand as written, in text, CDATA, comments and attributes.
      {"<r>a\r\nb\rc<![CDATA[\r\n]]><!--\r--></r>", "r=a\r\nb\rc\r\n{<xmlcomment>=\r}"},
      {"<r a='1\n2\t3\r' b=' '/>", "r{<xmlattr>{a=1\n2\t3\r b= } a=1\n2\t3\r b= }"},
      // Element content made only of white space is no text; attributes keep theirs.
      {"<r>\n  <a>  </a>\n  <b> x </b><c><![CDATA[ ]]></c>\n<!-- --></r>",
       "r{a b= x  c <xmlcomment>= }"},
      // Markup the reader takes.
      {"<r><!-- ------ --><!-- generated -- do not edit --></r>",
       "r{<xmlcomment>= ------  <xmlcomment>= generated -- do not edit }"},
      {"<!-- first -->\n<?xml version='1.0'?><r/>", "<xmlcomment>= first  r"},
      {"\n\n<!-- x --><?xml encoding='UTF-8' standalone='true'?><r/>", "<xmlcomment>= x  r"},
      {"<r>&nbsp;&copy;&AMP;&amp;&lt;&#65;&#x42;</r>", "r=&nbsp;&copy;&AMP;&<AB"},
      {"<r>a]]>b</r>", "r=a]]>b"},
      {"<r a='1'b='2'/>", "r{<xmlattr>{a=1 b=2} a=1 b=2}"},
      {"<1r -a='x'/>", "1r{<xmlattr>{-a=x} -a=x}"},
      {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", "r"},
      {"<r><!ELEMENT r ANY></r>", "r"},
      {"<r></a>", "r"},
      {"<r/><s/>", "r s"},
      // The bytes stand as they are, whatever the declaration says; a reference reads as
      // its UTF-8. A UTF-8 byte-order mark and what follows the first NUL are no part of it.
      {"\xef\xbb\xbf<?xml version='1.0' encoding='utf-16'?><r>\xc3\xa9\xff</r>", "r=\xc3\xa9\xff"},
      {"<caf\xe9 \xff='1'>&#233;\xe9</caf\xe9>", "caf\xe9=\xc3\xa9\xe9{<xmlattr>{\xff=1} \xff=1}"},
      {"<r>x</r>\0\0<s/>junk"s, "r=x"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.first.substr(0, 40);
    try {
      EXPECT_EQ(Render(Parse(c.first)), c.second) << shown;
    } catch (const ManifestParseException&) {
      ADD_FAILURE() << "refused: " << shown;
    }
  }
}

// Which bound a corpus document passes, if any.
enum class Outcome {
  kRead,      // read, into the reference's tree; or refused by both
  kMarkup,    // more '<' than kMaxXmlMarkup
  kEquals,    // more '=' than kMaxXmlAttributes
  kDepth,     // elements nested deeper than kMaxXmlDepth
  kNodes,     // more than kMaxXmlNodes nodes once hoisted
  kSegments,  // an attribute name of more than kMaxXmlNameSegments segments
};

struct CorpusDocument {
  std::string name;
  std::string xml;
  Outcome outcome = Outcome::kRead;
};

std::vector<CorpusDocument> Corpus() {
  std::vector<CorpusDocument> corpus = {
      // Forms a hostile server may send, and what they hide.
      {"quote in a name", "<r\"/>"},
      {"quote in an attribute name", "<r a\"b='1'/>"},
      {"unclosed quote", "<r a='1\"/>"},
      {"quotes inside values", "<r a='\"' b=\"'\">\"'</r>"},
      {"'=' as a name", "<r=/>"},
      {"two '='", "<r a=b='1'/>"},
      {"'=' in a value", "<r a='x=y'/>"},
      {"'<' in a name", "<r<a/>"},
      {"'<' in an attribute name", "<r a<b='1'/>"},
      {"'<' in a value", "<r a='<'/>"},
      {"'>' in values", "<r a='>' b='/>'>x>y</r>"},
      {"'/' in names", "<r/a/>"},
      {"'/' in an attribute name", "<r a/b='1'/>"},
      {"'/' in a close tag", "<r>a/b</a/b>"},
      {"'?' in names", "<r?/><r a?='1'/>"},
      {"'!' in names", "<r!/><r a!='1'/>"},
      {"comment opener in a value", "<r a='<!--'/>"},
      {"comment", "<r><!-- x --></r>"},
      {"comment opened by <!-->", "<r>1<!-->-->2</r>"},
      {"undeclared entities", "<r>&undeclared;&lt a & b</r>"},
      {"constructs left open", "<r><!-- x </r>"},
      {"CDATA left open", "<r><![CDATA[ x </r>"},
      {"instruction left open", "<r><?pi x </r>"},
      {"value left open", "<r a='x></r>"},
      {"tag left open", "<r a='x'"},
      {"element left open", "<r>"},
      {"close tag left open", "<r></r"},
      {"comment after the root left open", "<r/><!--"},
      {"duplicate attributes", "<r a='1' a='2'/>"},
      {"empty", ""},
      {"text at the top", "not xml"},
      {"NUL in an element", "<r>x\0</r>"s},
      {"UTF-16", "\xff\xfe<\0r\0/\0>\0"s},
      {"Latin-1 comment", "<?xml version='1.0' encoding='ISO-8859-1'?><r><!-- caf\xe9 --></r>"},
      {"invalid UTF-8 in a value", "<file path='a\xc3(\x80\xbf\xc0.bin'/>"},
      {"references beside raw bytes",
       "<r a='&#233;\xe9&#x4E69;\r\n&lt;\xe9'>&#233;\xe9&#x4E69;&lt;\xe9</r>"},
      {"references in CDATA", "<r><![CDATA[&#233;\xe9]]>&#xe9;</r>"},
      {"DOCTYPE", "\n<!DOCTYPE r><r/>"},
      {"DOCTYPE with a subset", "<!DOCTYPE r [ <!ENTITY e \"x\"> ]><r>&e;</r>"},
      {"ENTITY declaration", "<!ENTITY e \"x\"><r/>"},
      {"unknown declaration", "<r><!x></r>"},
      {"declaration without version", "<?xml encoding='UTF-8'?><r/>"},
      {"white space before the declaration", "\n \t<?xml version='1.0'?><r/>"},
      {"byte-order mark and a line break", "\xef\xbb\xbf\r\n<?xml version='1.0'?><r>x</r>"},
      {"white space", "<r a=' ' b='\t'> <c>\r\n</c> <d> x </d> <![CDATA[ ]]> </r>"},
      {"every attribute of a dotted name", "<r a.b='1' a.c='2' a='3'><a>4</a></r>"},
      // The deepest nesting and the longest names within the bounds.
      {"deepest nesting", Nested(kMaxXmlDepth - 1, "<b c='1'/><!--x-->")},
      {"comment and text inside the deepest element", Nested(kMaxXmlDepth, "<!--x-->y")},
      {"attribute of the most segments", "<r " + Repeated("a.", 63, "", "") + "a='1'/>"},
      // The bounds, also behind markup that might hide what follows it.
      {"markup past the bound", Repeated("<?x?>y", kMaxXmlMarkup), Outcome::kMarkup},
      {"'=' past the bound in text", Repeated("=", kMaxXmlAttributes + 1), Outcome::kEquals},
      {"attributes of one tag past the bound", Repeated(" a=''", kMaxXmlAttributes + 1, "<r", "/>"),
       Outcome::kEquals},
      {"nesting one past the bound", Nested(kMaxXmlDepth + 1, "x"), Outcome::kDepth},
      {"nesting behind a blank line", "\n" + Nested(kMaxXmlDepth + 1), Outcome::kDepth},
      {"nesting behind a quote", "<r=\"x>" + Nested(1000), Outcome::kDepth},
      {"nesting behind an instruction",
       "<?pi > " + Repeated("</a>", 1000, "", "") + " ?>" + Nested(1000), Outcome::kDepth},
      {"nesting behind a DOCTYPE",
       "<!DOCTYPE r [ <!ENTITY e \"x\"> " + Repeated("</a>", 1000, "", "") + " ]>" + Nested(1000),
       Outcome::kDepth},
      {"nesting behind a comment",
       "<r><!--> " + Repeated("</a>", 1000, "", "") + " --></r>" + Nested(1000), Outcome::kDepth},
      {"nesting behind CDATA",
       "<r><![CDATA[> " + Repeated("</a>", 1000, "", "") + " ]]>" + Nested(1000) + "</r>",
       Outcome::kDepth},
      {"nesting behind stray close tags", Repeated("</a>", 1000, "", "") + Nested(1000),
       Outcome::kDepth},
      {"elements behind a quote", Repeated("<a/>", 4000000, "<r=\"x>", ""), Outcome::kMarkup},
      {"elements past the node bound", Repeated("<a/>", kMaxXmlNodes), Outcome::kNodes},
      {"comments past the node bound", Repeated("<!---->", kMaxXmlNodes), Outcome::kNodes},
      {"attributes past the node bound", Repeated("<a b=''/>", kMaxXmlNodes / 4 + 1),
       Outcome::kNodes},
      {"dotted attributes past the node bound", Repeated("<a b.c.d=''/>", kMaxXmlNodes / 6 + 1),
       Outcome::kNodes},
      {"a name of 65 segments", "<r " + Repeated("a.", 64, "", "") + "a='1'/>", Outcome::kSegments},
      {"a name of 100 000 segments", "<r " + Repeated("a.", 99999, "", "") + "a='1'/>",
       Outcome::kSegments},
      // Documents the project's package maker makes, and long text in every form.
      {"package of one file", MadePackage(4096, 1)},
      {"package of many files", MadePackage(64, 200)},
      {"node list", MakeNodeListXml({"127.0.0.1:8080", "[::1]:80", "node.example"})},
      {"checksums of 2^20 chunks as text and attribute",
       "<file checksums='" + std::string(8388608, 'f') + "'><checksums>" +
           std::string(8388608, 'f') + "</checksums></file>"},
      {"one attribute of 32 MiB", "<r a='" + std::string(32u << 20, 'x') + "'/>"},
      {"one comment of 32 MiB", "<r><!--" + std::string(32u << 20, 'x') + "--></r>"},
  };
  for (std::size_t bytes : {1024u, 1025u, 3203u, 65536u, 1u << 20, 4u << 20}) {
    corpus.push_back({"CDATA of " + std::to_string(bytes) + " bytes", Cdata(bytes)});
  }
  return corpus;
}

// Every document of the corpus is read into the tree the property tree's own reader and
// HoistXmlAttributes make of it, refused where that reader refuses it, or refused for a
// bound that the README names, with a message that names the cause.
TEST(XmlManifestTreeTest, ReadsEveryDocumentAsThePropertyTreesReaderOrRefusesItForABound) {
  for (const CorpusDocument& document : Corpus()) {
    SCOPED_TRACE(document.name);
    const std::size_t markup = std::count(document.xml.begin(), document.xml.end(), '<');
    if (markup > kDeepestNestingReadHere && markup <= kMaxXmlMarkup) {
      std::printf("not read in this build: %s\n", document.name.c_str());
      continue;
    }
    bool refused = false;
    ptree read;
    try {
      ParseXmlManifest(document.xml, read);
    } catch (const ManifestParseException& e) {
      EXPECT_STRNE(e.what(), "");
      refused = true;
    }
    if (document.outcome != Outcome::kRead) {
      EXPECT_TRUE(refused) << "read past its bound";
      continue;
    }
    try {
      const ptree expected = Reference(document.xml);
      EXPECT_FALSE(refused) << "refused, but the reference reads it";
      if (!refused) {
        EXPECT_TRUE(read == expected) << Render(read).substr(0, 200);
      }
    } catch (const boost::property_tree::ptree_error&) {
      EXPECT_TRUE(refused) << "read, but the reference refuses it";
    }
  }
}

TEST(XmlManifestTreeTest, BadInputIsAParseErrorNeverAnAbort) {
  const char* cases[] = {
      "not xml",
      "<r><a></r",
      "<r",
      "<r x.=\"1\"/>",          // a name that cannot be a property tree path
      "<r><s a..=\"1\"/></r>",  // the same, nested
  };
  for (const char* xml : cases) {
    try {
      Parse(xml);
      ADD_FAILURE() << "accepted: " << xml;
    } catch (const ManifestParseException& e) {
      EXPECT_STRNE(e.what(), "") << xml;
    }
  }
}

// The reader recurses per level on a stack sized from the '<' count: the deepest nesting
// that count lets through is read and refused without overflowing it, closed or not,
// with or without attributes; one '<' more is refused unread.
TEST(XmlManifestTreeTest, TheDeepestNestingTheCountLetsThroughIsRefusedWithoutOverflow) {
  if (kMaxXmlMarkup > kDeepestNestingReadHere)
    GTEST_SKIP() << "the deepest nesting is read in the other builds";
  const std::string cases[] = {
      Nested(kMaxXmlMarkup / 2),
      Repeated("<a>", kMaxXmlMarkup, "", ""),
      Repeated("<a b='1'>", kMaxXmlAttributes, "", "") +
          Repeated("<a>", kMaxXmlMarkup - kMaxXmlAttributes, "", ""),
      Nested(kMaxXmlMarkup / 2 + 1),
  };
  for (const std::string& xml : cases) {
    EXPECT_THROW(Parse(xml), ManifestParseException);
  }
  EXPECT_NO_THROW(Parse(Nested(kMaxXmlDepth, "x")));
}

// Each bound holds at its exact value: the document at it is read, one past it refused.
// The message of the refusal of xml, or "accepted".
std::string Refusal(const std::string& xml) {
  try {
    Parse(xml);
    return "accepted";
  } catch (const ManifestParseException& e) {
    return e.what();
  }
}

TEST(XmlManifestTreeTest, EachBoundReadsAtItsValueAndRefusesPastIt) {
  using ::testing::HasSubstr;
  // Two '<' are the root's.
  EXPECT_NO_THROW(Parse(Repeated("<?x?>y", kMaxXmlMarkup - 2)));
  EXPECT_THAT(Refusal(Repeated("<?x?>y", kMaxXmlMarkup - 1)), HasSubstr("more than 1000000 '<'"));
  EXPECT_NO_THROW(Parse(Repeated("=", kMaxXmlAttributes)));
  EXPECT_THAT(Refusal(Repeated("=", kMaxXmlAttributes + 1)), HasSubstr("more than 500000 '='"));
  // The root and kMaxXmlNodes - 1 elements; the root, its holder and an attribute kept
  // and hoisted, then elements.
  EXPECT_NO_THROW(Parse(Repeated("<a/>", kMaxXmlNodes - 1)));
  EXPECT_THAT(Refusal(Repeated("<a/>", kMaxXmlNodes)), HasSubstr("more than 500000 nodes"));
  EXPECT_NO_THROW(Parse(Repeated("<a/>", kMaxXmlNodes - 4, "<r b=''>")));
  EXPECT_THAT(Refusal(Repeated("<a/>", kMaxXmlNodes - 3, "<r b=''>")),
              HasSubstr("more than 500000 nodes"));
  EXPECT_THAT(Refusal(Nested(kMaxXmlDepth + 1, "x")), HasSubstr("deeper than 64 levels"));
}

// Hoisting walks an attribute's name one recursive call per segment.
TEST(XmlManifestTreeTest, AttributeNamesHaveAtMost64Segments) {
  std::string name = "a";
  for (std::size_t i = 1; i < kMaxXmlNameSegments; ++i) name += ".a";
  const auto tree = Parse("<r " + name + "=\"1\"/>");
  EXPECT_EQ(tree.get_child("r").get<std::string>(ptree::path_type(name, '.')), "1");
  EXPECT_THAT(Refusal("<r " + name + ".a=\"1\"/>"), ::testing::HasSubstr("attribute name"));
}

// Tags every few bytes: every element is read with its attribute and text.
TEST(XmlManifestTreeTest, ManyElementsAreReadInOrder) {
  std::string xml = "<r>";
  const int count = 100000;
  for (int i = 0; i < count; ++i)
    xml += "<a b='" + std::to_string(i) + "'>" + std::to_string(i) + "</a>";
  const auto tree = Parse(xml + "</r>");
  int i = 0;
  for (const auto& a : tree.get_child("r")) {
    ASSERT_EQ(a.second.data(), std::to_string(i)) << i;
    ASSERT_EQ(a.second.get<std::string>("b"), std::to_string(i)) << i;
    ++i;
  }
  EXPECT_EQ(i, count);
}

// Memory running out anywhere in a read fails it: the tree comes whole or not at all.
TEST(XmlManifestTreeTest, AFailedAllocationFailsTheRead) {
  const std::string xml = "<r a='1'><b c.d='2'>x<!--y--></b><b/>z<![CDATA[w]]></r>";
  const std::string whole = Render(Parse(xml));
  for (std::size_t k = 0;; ++k) {
    std::string text = xml;  // copied before the seam is armed
    ptree tree;
    bool refused = false;
    std::size_t failures = 0;
    {
      ScopedFailingAllocation failing(k, ScopedFailingAllocation::kOnce);
      try {
        ParseXmlManifest(std::move(text), tree);
      } catch (const ManifestParseException&) {
        refused = true;
      }
      failures = failing.Failures();
    }
    if (refused) {
      ASSERT_EQ(failures, 1u) << "refused with no allocation failed: " << k;
      continue;
    }
    EXPECT_EQ(Render(tree), whole) << k;
    if (failures == 0) break;  // the read needed fewer than k + 1 allocations
  }
}

long VmSizeKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "VmSize:") == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// Each read reserves a stack of at least a KiB a '<': it is given back after the read,
// whether the document is read or refused, so that reads leave the process no larger.
TEST(XmlManifestTreeTest, EveryReadGivesItsStackBack) {
  const std::string read = Repeated("<?x?>", kMaxXmlMarkup - 2);
  const std::string refused = Repeated("<?x?>", kMaxXmlMarkup - 2, "<r>", "");
  Parse(read);  // whatever the first read leaves the heap
  const long before = VmSizeKiB();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NO_THROW(Parse(read));
    EXPECT_THROW(Parse(refused), ManifestParseException);
  }
  EXPECT_LT(VmSizeKiB() - before, static_cast<long>(kMaxXmlMarkup / 2));
}

// The text is read in place and given back once the tree is built, before its attributes
// are hoisted: an attribute of V bytes is then held as kept, copied and hoisted, never
// beside its text as well.
TEST(XmlManifestTreeTest, TheTextIsFreedBeforeTheAttributesAreHoisted) {
  const std::size_t value = 8u << 20;
  std::string xml = "<r a='" + std::string(value, 'x') + "'/>";
  ptree tree;
  std::size_t peak = 0;
  {
    ScopedAllocationPeak held;
    ParseXmlManifest(std::move(xml), tree);
    peak = held.Bytes();
  }
  EXPECT_EQ(tree.get<std::string>("r.a").size(), value);
  // Counted from the text already held: at most the three copies less the text, which
  // is 2 V; 4 V with the text held to the end.
  EXPECT_LT(peak, 3 * value);
}

}  // namespace
}  // namespace zarn
