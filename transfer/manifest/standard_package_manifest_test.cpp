/*
 * Tests StandardPackageManifest by building XML text with small helpers, parsing it with
 * ParseXmlManifest and reading the tree, then checking the fields, the split into run and other
 * files, and the refusals. Accepted documents are checked field by field. Refused ones are checked
 * by a substring of the exception's message, so a change to a refusal's wording must be matched
 * here. The bound tests build documents exactly at kMaxPackageChunks, kMaxPackageFolders and
 * kMaxVersionIdLength and one past them. Two tests call StandardFileManifest directly to show that
 * nothing is reserved for checksums before the sizes and the text length are checked.
 */
#include "transfer/manifest/standard_package_manifest.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <vector>

#include "transfer/manifest/file_manifest.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/standard_file_manifest.h"
#include "transfer/manifest/xml_manifest_tree.h"

namespace zarn {
namespace {

// Parses an XML document as the HTTP source does and reads it into a package.
void ReadPackage(const std::string& xml, StandardPackageManifest& package) {
  boost::property_tree::ptree tree;
  ParseXmlManifest(xml, tree);
  package.Read(tree);
}

// Builds one "file" element with path, chunksize, size and checksums in that order; the texts go
// in raw, so callers can pass blanks, signs or character references such as "&#0;".
std::string FileEntry(const std::string& path, const std::string& chunksize,
                      const std::string& size, const std::string& checksums) {
  return "<file><path>" + path + "</path><chunksize>" + chunksize + "</chunksize><size>" + size +
         "</size><checksums>" + checksums + "</checksums></file>";
}

// 10 bytes in chunks of 4 make three chunks (4, 4 and 2 bytes), so the checksum text is three
// groups of 8 hex digits, read as 1, 2 and 3.
const std::string kFile = FileEntry("bin/a.dat", "4", "10", "000000010000000200000003");

// The `id` argument replaces the whole id element, so a case can empty it; `extra` lands between
// versionId and files and carries the run element.
std::string Package(const std::string& files, const std::string& extra = "",
                    const std::string& id = "<id>PKG</id>") {
  return "<?xml version=\"1.0\"?>\n<package>\n  " + id +
         "\n  <name>Downloader</name>\n  <partnerId>PARTNER</partnerId>\n"
         "  <versionId>1.2</versionId>\n  " +
         extra + "\n  <files>\n    " + files + "\n  </files>\n</package>\n";
}

TEST(StandardPackageManifestTest, ReadsAValidDocument) {
  StandardPackageManifest package;
  // The second file has 1 048 577 bytes in chunks of 1 048 576, so two chunks and 16 hex digits,
  // in mixed case.
  ReadPackage(Package(kFile + FileEntry("run.exe", "1048576", "1048577", "cbf43926DEADBEEF"),
                      "<run>run.exe</run>"),
              package);
  EXPECT_EQ(package.GetId(), "PKG");
  EXPECT_EQ(package.GetName(), "Downloader");
  EXPECT_EQ(package.GetPartnerId(), "PARTNER");
  EXPECT_EQ(package.GetVersionId(), "1.2");
  EXPECT_EQ(package.GetRun(), "run.exe");
  ASSERT_EQ(package.GetFiles().size(), 2u);
  const auto& data = package.GetFiles()[0];
  EXPECT_EQ(data->GetPath(), "bin/a.dat");
  EXPECT_EQ(data->GetChunkSize(), 4u);
  EXPECT_EQ(data->GetSize(), 10u);
  EXPECT_EQ(data->GetChecksums(), (std::vector<uint32_t>{1, 2, 3}));
  const auto& run = package.GetFiles()[1];
  // Upper and lower case hex digits both parse.
  EXPECT_EQ(run->GetChecksums(), (std::vector<uint32_t>{0xcbf43926u, 0xdeadbeefu}));
  EXPECT_EQ(package.GetRunFile(), run);
  // The run file goes to the run list and every other file to the other list.
  EXPECT_EQ(package.GetRunFiles(), (FileManifestList{run}));
  EXPECT_EQ(package.GetOtherFiles(), (FileManifestList{data}));
  // The total is the sum of the file sizes: 10 + 1 048 577 = 1 048 587.
  EXPECT_EQ(GetPackageTotalSize(package), 1048587u);
}

TEST(StandardPackageManifestTest, RunFilePartition) {
  {
    SCOPED_TRACE("no run element");
    StandardPackageManifest package;
    ReadPackage(Package(kFile), package);
    EXPECT_EQ(package.GetRun(), "");
    EXPECT_FALSE(package.GetRunFile());
    EXPECT_TRUE(package.GetRunFiles().empty());
    EXPECT_EQ(package.GetOtherFiles().size(), 1u);
  }
  {
    SCOPED_TRACE("white space only counts as no run");
    StandardPackageManifest package;
    // Blank-only text reads as empty, so no run file is sought and no refusal follows.
    ReadPackage(Package(kFile, "<run>  \n </run>"), package);
    EXPECT_EQ(package.GetRun(), "");
    EXPECT_FALSE(package.GetRunFile());
  }
  {
    SCOPED_TRACE("a run path with '\\' matches the same file");
    StandardPackageManifest package;
    ReadPackage(Package(kFile, "<run>bin\\a.dat</run>"), package);
    // The run path is normalised before it is compared, so bin\a.dat becomes bin/a.dat and matches
    // the first file.
    EXPECT_EQ(package.GetRun(), "bin/a.dat");
    EXPECT_EQ(package.GetRunFile(), package.GetFiles()[0]);
  }
  {
    SCOPED_TRACE("an empty files element is a package without files");
    StandardPackageManifest package;
    // No files and no run are accepted: the files element must exist but may hold nothing.
    ReadPackage(Package(""), package);
    EXPECT_TRUE(package.GetFiles().empty());
  }
}

TEST(StandardPackageManifestTest, AttributesReadAsElementsAndWin) {
  StandardPackageManifest package;
  ReadPackage(
      "<package id=\"PKG\" name=\"N\" partnerId=\"P\" versionId=\"attr\">"
      "<versionId>element</versionId><files>"
      "<file path=\"x.bin\" chunksize=\"4\" size=\"4\" checksums=\"0000ffff\"/>"
      "</files></package>",
      package);
  // The attribute's value is expected over the element's.
  EXPECT_EQ(package.GetVersionId(), "attr");
  ASSERT_EQ(package.GetFiles().size(), 1u);
  EXPECT_EQ(package.GetFiles()[0]->GetPath(), "x.bin");
  // Four bytes in chunks of 4 make one chunk, so the 8 digits 0000ffff give the single checksum
  // 0xffff.
  EXPECT_EQ(package.GetFiles()[0]->GetChecksums(), std::vector<uint32_t>{0xffff});
}

TEST(StandardPackageManifestTest, ReadsAVersionAtItsBound) {
  // 256 equals kMaxVersionIdLength; only longer versions are refused, and 257 is refused among the
  // invalid documents.
  const std::string version(256, 'v');
  StandardPackageManifest package;
  ReadPackage("<package><id>I</id><name>N</name><partnerId>P</partnerId><versionId>" + version +
                  "</versionId><files>" + kFile + "</files></package>",
              package);
  EXPECT_EQ(package.GetVersionId(), version);
}

// A path of 4 094 bytes names 2 046 folders: "NN/", then 2 045 of "a/", then the file.
std::string DeepestPath(int n, std::size_t folders = 2046) {
  // Adding 10 keeps the top folder two digits long for n up to 89 and different for each n, so
  // paths built with different n share no folder.
  std::string path = std::to_string(10 + n) + "/";
  for (std::size_t i = 1; i < folders; ++i) path += "a/";
  // With `folders` at 3 and n at 0 this gives "10/a/a/f", naming the folders 10, 10/a and 10/a/a.
  return path + "f";
}

// Every folder a path names is made: the package's paths name at most 131 072 in all,
// each folder counted once however many paths name it.
TEST(StandardPackageManifestTest, PathsNameAtMost131072Folders) {
  // Each file has 1 byte in chunks of 1, so one chunk and 8 digits; the chunk bound stays far off,
  // leaving only the folder bound under test.
  const std::string oneChunk = std::string(8, '0');
  auto files = [&](std::size_t lastFolders) {
    std::string xml;
    // 64 paths with distinct top folders share nothing, naming 64 × 2 046 = 130 944 folders.
    for (int i = 0; i < 64; ++i) xml += FileEntry(DeepestPath(i), "1", "1", oneChunk);
    // The top folder 74 is new, so this path adds all of its `lastFolders` folders to the count.
    xml += FileEntry(DeepestPath(64, lastFolders), "1", "1", oneChunk);
    // 10/a/a already stands from the first path, so adding folders stops at the first look-up and
    // the count is unchanged.
    xml += FileEntry(DeepestPath(0, 3), "1", "1", oneChunk);  // its folders are named before
    return Package(xml);
  };
  StandardPackageManifest package;
  ReadPackage(files(128), package);  // 64 x 2 046 + 128 = 131 072 folders
  // 64 + 1 + 1 = 66 files.
  EXPECT_EQ(package.GetFiles().size(), 66u);
  // One folder more passes kMaxPackageFolders, since only a count above it is refused.
  EXPECT_THROW(ReadPackage(files(129), package), ManifestParseException);
}

TEST(StandardPackageManifestTest, TextIsKeptExceptAroundNumbers) {
  StandardPackageManifest package;
  ReadPackage(
      Package(FileEntry(" a b ", " 4\n", "\t10 ", "000000010000000200000003"), "", "<id> PKG</id>"),
      package);
  // Non-blank text keeps its spaces, as in the id and path, while number fields accept white space
  // around the digits; blank-only text instead counts as empty, as the refusals show.
  EXPECT_EQ(package.GetId(), " PKG");
  EXPECT_EQ(package.GetFiles()[0]->GetPath(), " a b ");
  EXPECT_EQ(package.GetFiles()[0]->GetSize(), 10u);
}

TEST(StandardPackageManifestTest, ChunkCountsAtTheBoundaries) {
  struct Case {
    const char* chunksize;
    const char* size;
    std::size_t chunks;
  };
  // The chunk count is the size divided by the chunk size, rounded up: 1 048 577 / 1 048 576 gives
  // 2, and 12 / 4 gives 3.
  const Case cases[] = {
      {"1048576", "1048576", 1},  // size equal to the chunk size
      {"1048576", "1048577", 2},  // one byte more: a second chunk of 1 byte
      {"4", "12", 3},             // a multiple of the chunk size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chunksize) + "/" + c.size);
    for (int delta : {-1, 0, 1}) {
      // Only exactly 8 digits per chunk are accepted: for 4/12 that is 24, while 23 and 25 are
      // refused; the letters are valid hex, so only the length decides.
      const std::size_t length = 8 * c.chunks + delta;
      StandardPackageManifest package;
      const std::string xml =
          Package(FileEntry("f", c.chunksize, c.size, std::string(length, 'a')));
      if (delta == 0) {
        ReadPackage(xml, package);
        EXPECT_EQ(package.GetFiles()[0]->GetChecksums().size(), c.chunks);
      } else {
        EXPECT_THROW(ReadPackage(xml, package), ManifestParseException) << length;
      }
    }
  }
}

TEST(StandardPackageManifestTest, RejectsInvalidDocuments) {
  struct Case {
    const char* name;
    std::string xml;
    const char* cause;  // what the refusal's message names
  };
  // Blank-only text in id, partnerId or a path counts as empty and is refused; the zero-size cases
  // carry empty checksum text yet are expected to report "is 0".
  const std::string name = "<name>N</name>", partner = "<partnerId>P</partnerId>",
                    version = "<versionId>V</versionId>", files = "<files>" + kFile + "</files>";
  // Comments and attributes appear in the tree as "<xmlcomment>" and "<xmlattr>" children, so
  // inside files they are refused as not a file. Paths are normalised before the duplicate and
  // nesting checks, so bin//a.dat and bin\.\a.dat collide with bin/a.dat, and d\e\f\g is reported
  // as d/e/f/g. A duplicate is refused even when the run names it, since files are checked before
  // the run is matched. 2^40 bytes in chunks of 1 give a chunk count past 32 bits.
  const Case cases[] = {
      {"no package root", "<pkg><id>PKG</id></pkg>", "No such node (package)"},
      {"malformed XML", "<package><id>PKG</id>", "not well-formed XML"},
      {"empty body", "", "No such node (package)"},
      {"id missing", "<package>" + name + partner + version + files + "</package>",
       "No such node (id)"},
      {"name missing", "<package><id>I</id>" + partner + version + files + "</package>",
       "No such node (name)"},
      {"partnerId missing", "<package><id>I</id>" + name + version + files + "</package>",
       "No such node (partnerId)"},
      {"versionId missing", "<package><id>I</id>" + name + partner + files + "</package>",
       "No such node (versionId)"},
      {"files missing", "<package><id>I</id>" + name + partner + version + "</package>",
       "No such node (files)"},
      {"id empty", Package(kFile, "", "<id></id>"), "is empty"},
      {"id white space only", Package(kFile, "", "<id> \t\r\n</id>"), "is empty"},
      {"name empty", "<package><id>I</id><name/>" + partner + version + files + "</package>",
       "is empty"},
      {"partnerId empty",
       "<package><id>I</id>" + name + "<partnerId> </partnerId>" + version + files + "</package>",
       "is empty"},
      {"versionId empty",
       "<package><id>I</id>" + name + partner + "<versionId/>" + files + "</package>", "is empty"},
      {"versionId longer than a version",
       "<package><id>I</id>" + name + partner + "<versionId>" + std::string(257, 'v') +
           "</versionId>" + files + "</package>",
       "versionId is longer than 256 bytes"},
      {"chunksize empty", Package(FileEntry("f", "", "4", "00000000")),
       "chunksize is not a decimal number"},
      {"size empty", Package(FileEntry("f", "4", " ", "00000000")), "size is not a decimal number"},
      {"checksums empty", Package(FileEntry("f", "4", "4", "")),
       "not 8 hexadecimal digits a chunk"},
      {"run names no file", Package(kFile, "<run>other.exe</run>"),
       "run path names none of its files: other.exe"},
      {"comment in files", Package(kFile + "<!-- note -->"), "other than a file: <xmlcomment>"},
      {"foreign element in files", Package(kFile + "<folder/>"), "other than a file: folder"},
      {"attribute on files",
       "<package><id>I</id>" + name + partner + version + "<files count=\"1\">" + kFile +
           "</files></package>",
       "other than a file: <xmlattr>"},
      {"path missing",
       Package("<file><chunksize>4</chunksize><size>4</size>"
               "<checksums>00000000</checksums></file>"),
       "No such node (path)"},
      {"path empty", Package(FileEntry("", "4", "4", "00000000")), "empty path"},
      {"path white space only", Package(FileEntry("  ", "4", "4", "00000000")), "empty path"},
      {"chunksize missing",
       Package("<file><path>f</path><size>4</size><checksums>00000000</checksums></file>"),
       "No such node (chunksize)"},
      {"size missing",
       Package("<file><path>f</path><chunksize>4</chunksize>"
               "<checksums>00000000</checksums></file>"),
       "No such node (size)"},
      {"checksums missing",
       Package("<file><path>f</path><chunksize>4</chunksize><size>4</size></file>"),
       "No such node (checksums)"},
      {"chunksize 0", Package(FileEntry("f", "0", "4", "")), "is 0"},
      {"size 0", Package(FileEntry("f", "4", "0", "")), "is 0"},
      {"chunksize not a number", Package(FileEntry("f", "four", "4", "00000000")),
       "chunksize is not a decimal number of at most 4294967295: four"},
      {"chunksize negative", Package(FileEntry("f", "-1", "4", "00000000")),
       "not a decimal number of at most 4294967295: -1"},
      {"chunksize above 32 bits", Package(FileEntry("f", "4294967296", "4", "00000000")),
       "not a decimal number of at most 4294967295: 4294967296"},
      {"size with a sign", Package(FileEntry("f", "4", "+4", "00000000")),
       "size is not a decimal number"},
      {"checksum slice not hexadecimal", Package(FileEntry("f", "4", "8", "00000001zzzzzzzz")),
       "not hexadecimal"},
      {"chunk count past 32 bits", Package(FileEntry("f", "1", "1099511627776", "00000000")),
       "does not fit in 32 bits"},
      {"absolute path", Package(FileEntry("/etc/passwd", "4", "4", "00000000")),
       "is absolute: /etc/passwd"},
      {"rooted path with '\\'", Package(FileEntry("\\windows\\x.exe", "4", "4", "00000000")),
       "is absolute"},
      {"drive", Package(FileEntry("C:\\x.exe", "4", "4", "00000000")), "names a drive"},
      {"'..' segment", Package(FileEntry("bin/../../x", "4", "4", "00000000")),
       "holds a '..' segment: bin/../../x"},
      {"'..' segment with '\\'", Package(FileEntry("..\\x", "4", "4", "00000000")),
       "holds a '..' segment"},
      {"empty once normalised", Package(FileEntry("./.", "4", "4", "00000000")), "names no file"},
      {"run path escapes", Package(kFile, "<run>../run.exe</run>"),
       "holds a '..' segment: ../run.exe"},
      // One file on disk for two entries: both would be written and verified, and the
      // transfer could complete with a file that matches only one of them.
      {"same path twice", Package(kFile + kFile),
       "two files of the package have the path: bin/a.dat"},
      {"same path once normalised",
       Package(kFile + FileEntry("bin//a.dat", "4", "10", "000000010000000200000003")),
       "two files of the package have the path"},
      {"same path with '\\' and '.'",
       Package(kFile + FileEntry("bin\\.\\a.dat", "8", "8", "0000000a")),
       "two files of the package have the path"},
      {"run path carried twice",
       Package(kFile + FileEntry("bin/a.dat", "8", "8", "0000000a"), "<run>bin/a.dat</run>"),
       "two files of the package have the path"},
      // A file cannot be made where its folder would have to be another file, in either
      // order, however the path is written.
      {"a file inside another",
       Package(FileEntry("a.bin", "4", "4", "00000000") +
               FileEntry("a.bin/x", "4", "4", "00000000")),
       "lies inside another of its files: a.bin/x"},
      {"a file that is a folder of one before it",
       Package(FileEntry("d/a.bin/x", "4", "4", "00000000") +
               FileEntry("d/a.bin", "4", "4", "00000000")),
       "also a folder of its other files: d/a.bin"},
      {"a file deep inside another",
       Package(FileEntry("d/e", "4", "4", "00000000") +
               FileEntry("d\\e\\f\\g", "4", "4", "00000000")),
       "lies inside another of its files: d/e/f/g"},
      {"NUL in a path", Package(kFile + FileEntry("bin/a.dat&#0;", "4", "4", "00000000")),
       "control character"},
      {"tab in a path", Package(FileEntry("a&#9;b", "4", "4", "00000000")), "control character"},
      {"DEL in a path", Package(FileEntry("a&#x7f;", "4", "4", "00000000")), "control character"},
      {"control character in the run path", Package(kFile, "<run>bin/a.dat&#1;</run>"),
       "control character"},
      {"attribute name ending in '.'",
       "<package x.=\"1\"><id>I</id>" + name + partner + version + files + "</package>",
       "attribute name"},
  };
  // Each case gets a fresh package; an exception of another type escapes the try and fails the
  // test as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardPackageManifest package;
    try {
      ReadPackage(c.xml, package);
      ADD_FAILURE() << "accepted";
    } catch (const ManifestParseException& e) {
      // Only a part of the message is checked, so a refusal may add text around it.
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
    }
  }
}

// The chunks of all files together are bounded, however they are split between files.
TEST(StandardPackageManifestTest, ChunksAreBoundedAcrossTheFiles) {
  struct Case {
    const char* name;
    std::vector<uint32_t> chunks;  // per file
    bool accepted;
  };
  // Each file's limit is what the files before it left: with {kMaxPackageChunks - 1, 1} the first
  // leaves 1 and the second uses it; with {1, kMaxPackageChunks - 2, 1, 1} the first three use
  // all, so the fourth is refused.
  const Case cases[] = {
      {"one file at the bound", {kMaxPackageChunks}, true},
      {"one file one over", {kMaxPackageChunks + 1}, false},
      {"two files at the bound", {kMaxPackageChunks - 1, 1}, true},
      {"two files one over", {kMaxPackageChunks, 1}, false},
      {"the last of several one over", {1, kMaxPackageChunks - 2, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string files;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      // Chunks of 1 byte make the size equal the chunk count, and the checksum text is 8 zeros per
      // chunk: 1 048 576 characters at the bound.
      files += FileEntry("f" + std::to_string(i), "1", std::to_string(c.chunks[i]),
                         std::string(8 * std::size_t{c.chunks[i]}, '0'));
    }
    StandardPackageManifest package;
    if (c.accepted) {
      ReadPackage(Package(files), package);
      EXPECT_EQ(package.GetFiles().size(), c.chunks.size());
    } else {
      EXPECT_THROW(ReadPackage(Package(files), package), ManifestParseException);
    }
  }
}

// A hostile size with a short checksum text is refused before anything is reserved for
// its checksums: a hundred million chunks would otherwise reserve 400 MB here.
TEST(StandardPackageManifestTest, ChecksumLengthIsCheckedBeforeReserving) {
  boost::property_tree::ptree entry;
  entry.put("path", "f");
  entry.put("chunksize", "4");
  entry.put("size", "4");
  entry.put("checksums", "00000000");
  // The limit of 100 000 000 matches the chunk count the second read asks for, leaving the
  // eight-digit text as the only fault.
  StandardFileManifest file(entry, 100000000);
  entry.put("chunksize", "1");
  entry.put("size", "100000000");
  EXPECT_THROW(file.Read(entry), ManifestParseException);
  // A capacity under 1000 shows that no room for the hundred million checksums was reserved.
  EXPECT_LT(file.GetChecksums().capacity(), 1000u);
}

// An entry past its chunk limit is refused on its sizes alone, however well formed its
// checksum text: nothing is reserved or parsed for it.
TEST(StandardPackageManifestTest, ChunkLimitIsCheckedBeforeReserving) {
  boost::property_tree::ptree entry;
  entry.put("path", "f");
  entry.put("chunksize", "1");
  entry.put("size", "2");
  entry.put("checksums", std::string(16, '0'));
  // Chunks of 1 byte with size 2 make two chunks, exactly the limit of 2, so this read passes.
  StandardFileManifest file(entry, 2);
  EXPECT_EQ(file.GetChecksums().size(), 2u) << "at the limit";
  entry.put("size", "1000");
  entry.put("checksums", std::string(8000, '0'));
  // 1000 chunks exceed the limit of 2 although the 8000 digits are the right length for them.
  EXPECT_THROW(file.Read(entry), ManifestParseException);
  EXPECT_LT(file.GetChecksums().capacity(), 1000u);
}

TEST(StandardPackageManifestTest, NormalisesPaths) {
  StandardPackageManifest package;
  // Backslashes become '/', the doubled '/' collapses and the "." segment drops out.
  ReadPackage(Package(FileEntry("bin\\tools//./x.exe", "4", "4", "00000000")), package);
  EXPECT_EQ(package.GetFiles()[0]->GetPath(), "bin/tools/x.exe");
}

// Folders are whole segments: a path that only begins with another file's name lies in no
// file, before it or after it.
TEST(StandardPackageManifestTest, PathsSharingOnlyAPrefixAreNotInsideOneAnother) {
  StandardPackageManifest package;
  // Each folder is a whole prefix ending before a '/': a.binx, a.bin.d and a, none equal to the
  // file a.bin, whichever comes first.
  ReadPackage(Package(FileEntry("a.binx/y", "4", "4", "00000000") +
                      FileEntry("a.bin", "4", "4", "00000000") +
                      FileEntry("a.bin.d/z", "4", "4", "00000000") +
                      FileEntry("a/a.bin", "4", "4", "00000000")),
              package);
  EXPECT_EQ(package.GetFiles().size(), 4u);
}

}  // namespace
}  // namespace zarn
